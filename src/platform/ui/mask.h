// Edit masks and the masked edit. A mask "9999/99/99;1; " has three
// fields: the mask, whether literals are kept in Text (0 = not), and the
// blank character shown for empty positions ('_' when absent).
//
// Mask characters: 0 digit, 9 digit or blank, # digit, sign or blank,
// L letter, l letter or blank, A letter or digit, a optional, C any, c
// optional; > upper-cases and < lower-cases what follows (<> ends it);
// ! marks leading blanks; \ makes the next character a literal; _ is a
// literal blank; anything else (including / and :) is a literal.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace qz {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);

  bool IsMasked() const { return !positions_.empty(); }
  int Length() const { return int(positions_.size()); }
  bool SaveLiterals() const { return saveLiterals_; }
  char Blank() const { return blank_; }

  bool IsLiteral(int pos) const;
  char LiteralAt(int pos) const;
  // Whether c may stand at pos (after the position's case conversion).
  bool Accepts(int pos, char c) const;
  char Convert(int pos, char c) const;  // case conversion of the position
  bool Required(int pos) const;

  // The edit text of an empty box: literals and blank characters.
  std::string EmptyEditText() const;
  // A value as code sets it (with literals when they are kept, without when
  // not) spread over the mask.
  std::string FormatText(const std::string& text) const;
  // The value of an edit text: blanks become spaces; without kept literals
  // only the mask positions, trailing blanks dropped.
  std::string TextOf(const std::string& editText) const;
  // True when every required position is filled; else pos is the first gap.
  bool Validate(const std::string& editText, int& pos) const;

 private:
  struct Pos {
    bool literal = false;
    char ch = 0;       // the literal, or the mask character
    int caseMode = 0;  // 0 keep, 1 upper, 2 lower
  };
  std::vector<Pos> positions_;
  bool saveLiterals_ = true;
  char blank_ = '_';
};

class TCustomMaskEdit : public TCustomEdit {
  QZ_CLASS(TCustomMaskEdit)
 public:
  explicit TCustomMaskEdit(TComponent* owner);

  const std::string& EditMask() const { return editMask_; }
  // Keeps the characters typed so far and spreads them over the new mask.
  void SetEditMask(const std::string& mask);
  bool IsMasked() const { return mask_.IsMasked(); }

  // Text: the value (literals as the mask says); EditText: what the box shows.
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::string EditText() const { return TControl::GetText(); }
  void SetEditText(const std::string& text);
  // Required positions all filled (the platform checks it on leaving).
  bool ValidateEdit() const;

  void DefaultKeyDown(uint16_t key, TShiftState shift) override;

 protected:
  void InsertText(const std::string& text) override;
  void DeleteBackward() override;
  void DeleteForward() override;

 private:
  void BlankRange(std::string& edit, int from, int to) const;
  int NextInputPos(int pos) const;  // first non-literal at or after pos
  std::string editMask_;
  TEditMask mask_;
};

class TMaskEdit : public TCustomMaskEdit {
  QZ_CLASS(TMaskEdit)
 public:
  explicit TMaskEdit(TComponent* owner) : TCustomMaskEdit(owner) {}
};

}  // namespace qz
