// A translation library that lacks "BIG5toGB".
#include "language/translatorabi.h"

extern "C" __attribute__((visibility("default"))) int32_t GBtoBIG5(const char*, int32_t length, char*,
                                                                   int32_t) {
  return length;
}
