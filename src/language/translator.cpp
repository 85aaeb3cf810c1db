/*
 * Loads the GB/Big5 conversion library at construction, keeps its two entry points for the
 * object's lifetime and frees the library in the destructor. Call follows the entry points' size
 * protocol: one call with a guessed buffer, then a second when the reported length is larger.
 */
#include "language/translator.h"

#include "platform/sys/system.h"

namespace qz {

// A function-local static, so the override exists before any translator is built; empty selects
// the default name.
static std::string& LibraryOverride() {
  static std::string path;
  return path;
}

void SetTranslatorLibrary(const std::string& path) {
  LibraryOverride() = path;
}

TTranslator::TTranslator() {
  const std::string& path = LibraryOverride().empty() ? std::string(kTranslatorLibrary) : LibraryOverride();
  module_ = LoadLibrary(path);
  if (!module_) throw ETranslatorError(std::string("Load Library ") + kTranslatorLibrary + " Error!");
  gbToBig5_ = reinterpret_cast<TConvertTextFn>(GetProcAddress(module_, "GBtoBIG5"));
  big5ToGB_ = reinterpret_cast<TConvertTextFn>(GetProcAddress(module_, "BIG5toGB"));
  if (!gbToBig5_ || !big5ToGB_) {
    // The destructor does not run for a constructor that raises.
    FreeLibrary(module_);
    module_ = nullptr;
    throw ETranslatorError("Get Library Procedure Address Error!");
  }
}

TTranslator::~TTranslator() {
  if (module_) FreeLibrary(module_);
}

std::string TTranslator::Call(TConvertTextFn fn, const std::string& text) {
  if (!fn || text.empty()) return text;
  if (text.size() > size_t(INT32_MAX / 2)) throw ETranslatorError("Text too long to convert");
  // Converted texts hardly ever grow; one more call when they do.
  std::string out(text.size() + 16, '\0');
  int32_t n = fn(text.data(), int32_t(text.size()), out.data(), int32_t(out.size()));
  if (n > int32_t(out.size())) {
    out.assign(size_t(n), '\0');
    n = fn(text.data(), int32_t(text.size()), out.data(), n);
  }
  if (n < 0 || n > int32_t(out.size())) throw ETranslatorError("The translation library refused a text");
  out.resize(size_t(n));
  return out;
}

}  // namespace qz
