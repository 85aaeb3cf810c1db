// TTranslator: the binding to the translation library Varoruzure.so, which
// converts byte texts between GB and Big5. Loaded at run time by name, so a
// GB installation runs without it.
#pragma once
#include <stdexcept>
#include <string>

#include "language/translatorabi.h"

namespace qz {

// The library's file name, looked up beside the host program, then where
// the loader looks.
inline constexpr const char* kTranslatorLibrary = "Varoruzure.so";

// Construction failures: "Load Library Varoruzure.so Error!" and
// "Get Library Procedure Address Error!".
class ETranslatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTranslator {
 public:
  // Loads the library and takes "GBtoBIG5" and "BIG5toGB"; raises
  // ETranslatorError when either step fails.
  TTranslator();
  ~TTranslator();
  TTranslator(const TTranslator&) = delete;
  TTranslator& operator=(const TTranslator&) = delete;

  std::string Big5ToGB(const std::string& text) const { return Call(big5ToGB_, text); }
  std::string GBToBig5(const std::string& text) const { return Call(gbToBig5_, text); }

 private:
  // The text unchanged when the function is not there; a function that
  // reports a bad argument raises.
  static std::string Call(TConvertTextFn fn, const std::string& text);

  void* module_ = nullptr;
  TConvertTextFn gbToBig5_ = nullptr;
  TConvertTextFn big5ToGB_ = nullptr;
};

// Tests name a library file instead of the bare name; empty goes back.
void SetTranslatorLibrary(const std::string& path);

}  // namespace qz
