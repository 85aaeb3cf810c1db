// Process ANSI code page and conversion between wide text and code pages.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// The process ANSI code page ("system code page"); 936 unless set.
int GetProcessCodePage();
void SetProcessCodePage(int codePage);

// True when iconv can convert this code page (936, 950, 437, 1252, 65001 ...).
bool IsCodePageSupported(int codePage);

// As the system conversion calls do: an unmappable character becomes the
// code page's default character ('?'), invalid input bytes become U+FFFD;
// the result is false ("no output") only when the code page is unsupported
// or the input is empty.
bool SysWideToCodePage(std::u16string_view text, int codePage, std::string& out);
bool SysCodePageToWide(std::string_view bytes, int codePage, std::u16string& out);
// The text written in the code page and read back from it (what the two
// calls above give in turn: unmappable characters come back as '?'), in
// one step for the code pages with tables. False only for an unsupported
// code page.
bool SysWideRoundTrip(std::u16string_view text, int codePage, std::u16string& out);

// Through the process code page (the class library's implicit conversions).
std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view bytes);

// UTF-8 helpers for the stand-ins and for readable test output.
std::u16string Utf8ToWide(std::string_view utf8);
// The same written to `out`, which has room for utf8.size() units (no text
// makes more); answers how many it wrote.
size_t Utf8ToWideInto(std::string_view utf8, char16_t* out);
std::string WideToUtf8(std::u16string_view text);
std::string CodePageToUtf8(std::string_view bytes, int codePage);
std::string Utf8ToCodePage(std::string_view utf8, int codePage);

}  // namespace qz
