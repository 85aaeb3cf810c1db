/*
 * Parses an edit mask string into a row of literal and input positions, and uses that row to
 * convert between the value code sees (Text) and the fixed-width string the box shows (EditText).
 * TEditMask holds the parsed positions, the keep-literals flag and the blank character.
 * TCustomMaskEdit stores the shown string as TControl's text and routes GetText and SetText
 * through TextOf and FormatText. Typing overwrites input positions in place and deleting writes
 * the blank character back, so literals stay where the mask puts them. Changing the mask rebuilds
 * TEditMask and redistributes the characters already entered.
 */
#include "platform/ui/mask.h"

#include <algorithm>
#include <cctype>

namespace qz {

TEditMask::TEditMask(const std::string& mask) {
  // Split the fields at unescaped ';'.
  std::vector<std::string> fields(1);
  // Splits into at most three fields, so any ';' after the second one stays in the third field.
  // For example, "99/99;0;*" gives the mask "99/99", dropped literals, and '*' as the blank.
  for (size_t i = 0; i < mask.size(); ++i) {
    // An escape is copied with its backslash so the second pass still treats the escaped
    // character, even a ';', as a literal.
    if (mask[i] == '\\' && i + 1 < mask.size()) {
      fields.back() += mask.substr(i, 2);
      ++i;
    } else if (mask[i] == ';' && fields.size() < 3) {
      fields.emplace_back();
    } else {
      fields.back() += mask[i];
    }
  }
  // Only the first character counts: anything but '0' keeps literals, and an empty field keeps the
  // default of true.
  if (fields.size() >= 2 && !fields[1].empty()) saveLiterals_ = fields[1][0] != '0';
  if (fields.size() >= 3 && !fields[2].empty()) blank_ = fields[2][0];

  const std::string& m = fields[0];
  // The case mode set here applies to every input position that follows until changed again.
  // Literal positions always get mode 0.
  int caseMode = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    switch (c) {
      case '!':
        continue;
      case '>':
        caseMode = 1;
        continue;
      case '<':
        if (i + 1 < m.size() && m[i + 1] == '>') {
          caseMode = 0;
          ++i;
        } else {
          caseMode = 2;
        }
        continue;
      case '\\':
        // A trailing lone backslash produces no position.
        if (i + 1 < m.size()) positions_.push_back(Pos{true, m[++i], 0});
        continue;
      case '_':
        // '_' becomes a literal space, not the blank character.
        positions_.push_back(Pos{true, ' ', 0});
        continue;
      case '0':
      case '9':
      case '#':
      case 'L':
      case 'l':
      case 'A':
      case 'a':
      case 'C':
      case 'c':
        positions_.push_back(Pos{false, c, caseMode});
        continue;
      default:
        positions_.push_back(Pos{true, c, 0});
    }
  }
}

bool TEditMask::IsLiteral(int pos) const {
  return pos >= 0 && pos < Length() && positions_[size_t(pos)].literal;
}
char TEditMask::LiteralAt(int pos) const {
  return IsLiteral(pos) ? positions_[size_t(pos)].ch : 0;
}

// Only the uppercase mask characters are required; 9, #, l, a and c accept a blank.
bool TEditMask::Required(int pos) const {
  if (pos < 0 || pos >= Length() || positions_[size_t(pos)].literal) return false;
  char m = positions_[size_t(pos)].ch;
  return m == '0' || m == 'L' || m == 'A' || m == 'C';
}

char TEditMask::Convert(int pos, char c) const {
  if (pos < 0 || pos >= Length()) return c;
  int mode = positions_[size_t(pos)].caseMode;
  if (mode == 1) return char(std::toupper((unsigned char)c));
  if (mode == 2) return char(std::tolower((unsigned char)c));
  return c;
}

bool TEditMask::Accepts(int pos, char c) const {
  if (pos < 0 || pos >= Length() || positions_[size_t(pos)].literal) return false;
  unsigned char u = (unsigned char)c;
  bool digit = std::isdigit(u) != 0;
  // Bytes at or above 0x80 count as letters, so the bytes of a multibyte character pass L and A
  // positions.
  bool letter = std::isalpha(u) != 0 || u >= 0x80;
  bool optional = !Required(pos);
  // A space is tested before the mask type, so it passes only at optional positions, even a '#'
  // one.
  if (c == ' ') return optional;
  switch (positions_[size_t(pos)].ch) {
    case '0':
    case '9':
      return digit;
    case '#':
      return digit || c == '+' || c == '-';
    case 'L':
    case 'l':
      return letter;
    case 'A':
    case 'a':
      return letter || digit;
    default:
      // Covers C and c: any byte from 0x20 up.
      return u >= 0x20;
  }
}

std::string TEditMask::EmptyEditText() const {
  std::string s;
  for (const Pos& p : positions_) s += p.literal ? p.ch : blank_;
  return s;
}

// j walks the value while pos walks the mask. With kept literals, a matching character is consumed
// at its literal. For mask "99/99;1;_" and value "1/05": '1' fills pos 0, pos 1 sees '/' early and
// gets a blank, '/' is consumed at pos 2, giving "1_/05".
std::string TEditMask::FormatText(const std::string& text) const {
  std::string out;
  size_t j = 0;
  int n = Length();
  for (int pos = 0; pos < n; ++pos) {
    const Pos& p = positions_[size_t(pos)];
    if (p.literal) {
      if (saveLiterals_ && j < text.size() && text[j] == p.ch) ++j;
      out += p.ch;
      continue;
    }
    // Once the value runs out, the remaining input positions get blanks, but literals are still
    // emitted.
    if (j >= text.size()) {
      out += blank_;
      continue;
    }
    // A value shorter than its field: the literal that ends the field
    // arrives early; pad the rest of the field with blanks.
    if (saveLiterals_) {
      int next = pos;
      while (next < n && !positions_[size_t(next)].literal) ++next;
      if (next < n && text[j] == positions_[size_t(next)].ch) {
        out += blank_;
        continue;
      }
    }
    char c = text[j++];
    out += c == ' ' ? blank_ : c;
  }
  return out;
}

// Reads only up to the shorter of the mask and the edit text. For mask "99/99;0;_" and edit text
// "1_/05" it yields "1 05".
std::string TEditMask::TextOf(const std::string& editText) const {
  std::string out;
  int n = std::min<int>(Length(), int(editText.size()));
  for (int pos = 0; pos < n; ++pos) {
    const Pos& p = positions_[size_t(pos)];
    char c = editText[size_t(pos)];
    if (p.literal) {
      if (saveLiterals_) out += c;
      continue;
    }
    out += c == blank_ ? ' ' : c;
  }
  if (!saveLiterals_) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

bool TEditMask::Validate(const std::string& editText, int& pos) const {
  for (int i = 0; i < Length(); ++i) {
    if (!Required(i)) continue;
    // Positions past the end of the edit text count as blank. A space counts as empty too.
    char c = i < int(editText.size()) ? editText[size_t(i)] : blank_;
    if (c == blank_ || c == ' ') {
      pos = i;
      return false;
    }
  }
  pos = -1;
  return true;
}

// ---- TCustomMaskEdit -------------------------------------------------------

namespace {
void RegMaskEdit(TClassInfo& ci) {
  TClassBuilder<TCustomMaskEdit>(ci).Str("EditMask", &TCustomMaskEdit::EditMask,
                                         &TCustomMaskEdit::SetEditMask);
}
void RegMaskEditFinal(TClassInfo& ci) {
  PublishText(ci);
  TClassBuilder<TMaskEdit>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TCustomMaskEdit, TCustomEdit, RegMaskEdit)
QZ_IMPLEMENT_CLASS(TMaskEdit, TCustomMaskEdit, RegMaskEditFinal)

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

// Setting the same string again returns early and leaves the text untouched.
void TCustomMaskEdit::SetEditMask(const std::string& mask) {
  if (mask == editMask_) return;
  // The characters typed so far, without the old literals.
  std::string kept;
  // The old mask decides how the current content is read, so this is checked before mask_ is
  // replaced.
  const bool wasMasked = mask_.IsMasked();
  if (wasMasked) {
    std::string edit = EditText();
    // Takes the input positions only, blanks read as spaces, then trims trailing spaces.
    for (int i = 0; i < mask_.Length() && i < int(edit.size()); ++i)
      if (!mask_.IsLiteral(i)) kept += edit[size_t(i)] == mask_.Blank() ? ' ' : edit[size_t(i)];
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  } else {
    // Without an old mask, the whole plain text is kept, literal characters included.
    kept = TControl::GetText();
  }
  editMask_ = mask;
  mask_ = TEditMask(mask);
  SetMaxLength(mask_.IsMasked() ? mask_.Length() : 0);
  if (!mask_.IsMasked()) {
    TControl::SetText(kept);
    return;
  }
  // A text set before there was a mask ("2026/12/01" or "20261201") is
  // read as the mask reads a text set through it, literals matched where
  // they stand, not spread character by character over the input places.
  if (!wasMasked) {
    TControl::SetText(mask_.FormatText(kept));
    return;
  }
  // Spread the kept characters over the new mask's input positions.
  std::string edit = mask_.EmptyEditText();
  size_t j = 0;
  // For example, kept "1234" under mask "9999-99" gives "1234-__". Kept characters beyond the last
  // input position are dropped.
  for (int i = 0; i < mask_.Length() && j < kept.size(); ++i) {
    if (mask_.IsLiteral(i)) continue;
    char c = kept[j++];
    edit[size_t(i)] = c == ' ' ? mask_.Blank() : c;
  }
  TControl::SetText(edit);
}

std::string TCustomMaskEdit::GetText() const {
  if (!mask_.IsMasked()) return TControl::GetText();
  return mask_.TextOf(TControl::GetText());
}

void TCustomMaskEdit::SetText(const std::string& text) {
  if (!mask_.IsMasked()) {
    TControl::SetText(text);
    return;
  }
  TControl::SetText(mask_.FormatText(text));
}

void TCustomMaskEdit::SetEditText(const std::string& text) {
  if (!mask_.IsMasked()) {
    TControl::SetText(text);
    return;
  }
  // The text is written as given, with no check against the mask. It is truncated to the mask
  // length, and any shortfall is padded from the empty edit text.
  std::string edit = text.substr(0, size_t(mask_.Length()));
  std::string empty = mask_.EmptyEditText();
  if (edit.size() < empty.size()) edit += empty.substr(edit.size());
  TControl::SetText(edit);
}

bool TCustomMaskEdit::ValidateEdit() const {
  int pos = -1;
  // The gap position is discarded, and an unmasked box always passes.
  return !mask_.IsMasked() || mask_.Validate(TControl::GetText(), pos);
}

int TCustomMaskEdit::NextInputPos(int pos) const {
  while (pos < mask_.Length() && mask_.IsLiteral(pos)) ++pos;
  // Returns Length() when no input position remains.
  return pos;
}

void TCustomMaskEdit::BlankRange(std::string& edit, int from, int to) const {
  // Clipped to the edit text's bounds; literal positions are left alone.
  for (int i = std::max(0, from); i < to && i < int(edit.size()); ++i)
    if (!mask_.IsLiteral(i)) edit[size_t(i)] = mask_.Blank();
}

void TCustomMaskEdit::InsertText(const std::string& text) {
  if (!mask_.IsMasked()) {
    TCustomEdit::InsertText(text);
    return;
  }
  if (ReadOnly()) return;
  std::string edit = TControl::GetText();
  ClampSelection();
  int pos = selStart_;
  // A selection is blanked first, and typing then starts at its start.
  if (selLength_ > 0) BlankRange(edit, selStart_, selStart_ + selLength_);
  bool changed = selLength_ > 0;
  for (char c : text) {
    // A literal typed where the mask has it moves past it.
    int p = pos;
    bool literalTyped = false;
    // Looks only across the run of literals right at pos. A typed character equal to one of them
    // jumps the cursor past it: in "99/99" at pos 2, typing '/' moves to pos 3.
    while (p < mask_.Length() && mask_.IsLiteral(p)) {
      if (mask_.LiteralAt(p) == c) {
        pos = p + 1;
        literalTyped = true;
        break;
      }
      ++p;
    }
    if (literalTyped) continue;
    pos = NextInputPos(pos);
    if (pos >= mask_.Length()) break;
    // Case conversion comes before the check, so '>' positions accept a lowercase letter as its
    // uppercase form.
    char converted = mask_.Convert(pos, c);
    // Stops at the first rejected character or at the mask's end; characters placed before it
    // stay.
    if (!mask_.Accepts(pos, converted)) break;  // the platform beeps
    edit[size_t(pos)] = converted == ' ' ? mask_.Blank() : converted;
    changed = true;
    pos = NextInputPos(pos + 1);
  }
  // When only literals were typed over an empty selection, only the cursor moves.
  if (changed)
    SetTypedText(edit, std::min(pos, mask_.Length()));
  else
    SetSelStart(std::min(pos, mask_.Length()));
}

void TCustomMaskEdit::DeleteBackward() {
  if (!mask_.IsMasked()) {
    TCustomEdit::DeleteBackward();
    return;
  }
  if (ReadOnly()) return;
  std::string edit = TControl::GetText();
  ClampSelection();
  if (selLength_ > 0) {
    BlankRange(edit, selStart_, selStart_ + selLength_);
    SetTypedText(edit, selStart_);
    return;
  }
  int pos = selStart_ - 1;
  while (pos >= 0 && mask_.IsLiteral(pos)) --pos;
  if (pos < 0) return;
  BlankRange(edit, pos, pos + 1);
  SetTypedText(edit, pos);
}

void TCustomMaskEdit::DeleteForward() {
  if (!mask_.IsMasked()) {
    TCustomEdit::DeleteForward();
    return;
  }
  if (ReadOnly()) return;
  std::string edit = TControl::GetText();
  ClampSelection();
  // With no selection, one position at the cursor is blanked. If that position is a literal, the
  // text is unchanged but still passed through SetTypedText.
  int from = selStart_, to = selStart_ + std::max(1, selLength_);
  BlankRange(edit, from, to);
  SetTypedText(edit, from);
}

void TCustomMaskEdit::DefaultKeyDown(uint16_t key, TShiftState shift) {
  TCustomEdit::DefaultKeyDown(key, shift);
}

}  // namespace qz
