// A translation library that loses every 0x01 byte and writes ASCII letters
// in capitals: what a converter must not rely on when it joins texts.
#include <cctype>
#include <string>

#include "language/translatorabi.h"

static int32_t Convert(const char* text, int32_t length, char* out, int32_t capacity) {
  if (length < 0 || (length > 0 && !text)) return -1;
  std::string r;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] != '\x01') r += char(std::toupper(static_cast<unsigned char>(text[i])));
  if (int32_t(r.size()) <= capacity) r.copy(out, r.size());
  return int32_t(r.size());
}

extern "C" __attribute__((visibility("default"))) int32_t GBtoBIG5(const char* t, int32_t n, char* o,
                                                                   int32_t c) {
  return Convert(t, n, o, c);
}
extern "C" __attribute__((visibility("default"))) int32_t BIG5toGB(const char* t, int32_t n, char* o,
                                                                   int32_t c) {
  return Convert(t, n, o, c);
}
