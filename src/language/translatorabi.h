// The entry points of the translation library, shared by the library and
// the translator that loads it. Both take a byte text (GB or Big5) with its
// length and write the converted bytes into the caller's buffer:
//
//   int32_t GBtoBIG5(const char* text, int32_t length, char* out, int32_t capacity);
//   int32_t BIG5toGB(const char* text, int32_t length, char* out, int32_t capacity);
//
// The result is the length of the whole converted text. When it exceeds
// capacity nothing is written and the caller asks again with a buffer of
// that size; a negative result means a bad argument. No terminator is
// written, and a double-byte character is never cut.
#pragma once
#include <cstdint>

extern "C" {
using TConvertTextFn = int32_t (*)(const char* text, int32_t length, char* out, int32_t capacity);
}

// The one traditional form of the system: OpenCC's simplified-to-traditional
// conversion with the Taiwan character variants (為, 裡, 著, not 爲, 裏, 着),
// and its way back. The translation library converts the desktop's texts
// with it and the web report site its pages, so both show the same form.
inline constexpr char kTraditionalConfig[] = "s2tw.json";
inline constexpr char kSimplifiedConfig[] = "tw2s.json";
