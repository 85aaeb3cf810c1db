/*
 * Provides a spin edit that removes a stray sign character from its text and suppresses change
 * reports while the text holds only spaces or tabs. Change rewrites the text when needed, and
 * SetText then re-enters Change with the corrected text.
 */
#include "controls/qzspin.h"

namespace qz {

namespace {
void RegQzSpinEdit(TClassInfo& ci) {
  TClassBuilder<TQzSpinEdit>(ci).Factory();
}

bool Blank(const std::string& s) {
  // Empty text also counts as blank.
  return s.find_first_not_of(" \t") == std::string::npos;
}
}  // namespace

QZ_IMPLEMENT_CLASS(TQzSpinEdit, TSpinEdit, RegQzSpinEdit)

std::string TrimSpinSigns(std::string text) {
  // Each sign is checked separately, so up to two characters can be dropped. For example, "12+"
  // becomes "12", and "1-" becomes "1".
  for (char sign : {'+', '-'})
    if (text.size() > 1 && text.find(sign, 1) != std::string::npos) text.pop_back();
  return text;
}

void TQzSpinEdit::Change() {
  std::string text = GetText();
  std::string trimmed = TrimSpinSigns(text);
  if (trimmed != text) {
    // Setting the text runs Change again, which reports it once.
    SetText(trimmed);
    return;
  }
  // Blank text, such as the moment after the user deletes everything, raises no change event.
  if (!Blank(text)) TSpinEdit::Change();
}

}  // namespace qz
