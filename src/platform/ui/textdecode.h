// How a control's byte text becomes characters on screen: by its font's
// character set, as the original display did.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// 134 (GB2312) reads as CP936, 136 (Big5) as CP950, anything else as the
// process code page.
int CharsetCodePage(int charset);

// The byte text decoded for display, as UTF-8 (what the text renderer takes).
// Undecodable bytes show as U+FFFD rather than failing.
std::string DisplayTextUtf8(std::string_view bytes, int charset);
std::u16string DisplayTextWide(std::string_view bytes, int charset);

// Accelerator handling: "&File" shows "File" with F underlined, "&&" shows
// one "&". Returns the shown text and the index (in shown bytes) of the
// accelerator character, or -1.
std::string StripAccelerator(std::string_view caption, int* acceleratorIndex = nullptr);

// The accelerator character of a caption, upper-cased ASCII, or 0.
char AcceleratorChar(std::string_view caption);

}  // namespace qz
