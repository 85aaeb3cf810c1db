// The conversion tables of the system's code pages, made at build time from
// the C library's converters (src/platform/sys/gen/mkcodepagetables.cpp):
// constant data of the runtime, so a process reads only the parts it
// converts with.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qz {

struct TCodePageData {
  static constexpr char16_t kInvalid = 0xFFFF;  // no character
  static constexpr char16_t kLead = 0xFFFE;     // a lead byte; in Pairs: left to the converter
  int codePage;
  const char16_t* Single;        // 256: what each byte alone reads as
  const char16_t* Pairs;         // rows of 256 for lead bytes 0x80-0xFF; null without lead bytes
  const uint16_t* EncodeIndex;   // 256: block of each high byte of a character (0: all unmappable)
  const uint16_t* EncodeBlocks;  // blocks of 256 codes: 0 unmappable, <= 0xFF one byte, else two
  char16_t Pair(unsigned lead, unsigned trail) const {
    return Pairs ? Pairs[(lead - 0x80) * 256 + trail] : kInvalid;
  }
  uint16_t Encode(char16_t c) const {
    return EncodeBlocks[std::size_t(EncodeIndex[c >> 8]) * 256 + (c & 0xFF)];
  }
};

// Null for a code page without tables (the converter serves it).
const TCodePageData* FindCodePageData(int codePage);

}  // namespace qz
