#include "platform/ui/textdecode.h"

#include <cctype>

#include "platform/sys/codepage.h"

namespace qz {

int CharsetCodePage(int charset) {
  if (charset == 134) return 936;
  if (charset == 136) return 950;
  return GetProcessCodePage();
}

std::u16string DisplayTextWide(std::string_view bytes, int charset) {
  std::u16string wide;
  if (bytes.empty()) return wide;
  if (!SysCodePageToWide(bytes, CharsetCodePage(charset), wide)) {
    // An unsupported code page still shows something: ASCII as is.
    wide.clear();
    for (unsigned char c : bytes) wide.push_back(c < 0x80 ? char16_t(c) : char16_t(0xFFFD));
  }
  return wide;
}

std::string DisplayTextUtf8(std::string_view bytes, int charset) {
  return WideToUtf8(DisplayTextWide(bytes, charset));
}

std::string StripAccelerator(std::string_view caption, int* acceleratorIndex) {
  std::string shown;
  int accel = -1;
  for (size_t i = 0; i < caption.size(); ++i) {
    char c = caption[i];
    if (c == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && accel < 0) accel = int(shown.size());
      shown.push_back(caption[i]);
      continue;
    }
    // Lead bytes of double-byte characters carry their trail byte along so
    // a trail byte equal to '&' is never taken for a prefix.
    if ((unsigned char)c >= 0x81 && i + 1 < caption.size()) {
      shown.push_back(c);
      shown.push_back(caption[++i]);
      continue;
    }
    shown.push_back(c);
  }
  if (acceleratorIndex) *acceleratorIndex = accel;
  return shown;
}

char AcceleratorChar(std::string_view caption) {
  int index = -1;
  std::string shown = StripAccelerator(caption, &index);
  if (index < 0) return 0;
  return char(std::toupper((unsigned char)shown[index]));
}

}  // namespace qz
