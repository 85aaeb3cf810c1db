#include "controls/wexctrls.h"

#include <algorithm>

#include "platform/sys/codepage.h"
#include "platform/ui/canvas.h"

namespace qz {

namespace {

void RegWexMaskEdit(TClassInfo& ci) {
  TClassBuilder<TWexMaskEdit>(ci)
      .Bool("SuppressChange", &TWexMaskEdit::SuppressChange, &TWexMaskEdit::SetSuppressChange)
      .Factory();
}

void RegWexListView(TClassInfo& ci) {
  TClassBuilder<TWexListView>(ci)
      .Bool("ColumnsAutoSize", &TWexListView::ColumnsAutoSize, &TWexListView::SetColumnsAutoSize)
      .Factory();
}

char16_t UpperChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);              // full-width letters
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);     // Latin-1
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 0x20);  // Greek
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

// Bytes that do not survive the code page stay as they are; ASCII letters
// are still upper-cased, lead bytes keep their trail byte.
std::string AsciiUpper(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 0x80) {
      if (IsLeadByte(c)) ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = char(c - 32);
  }
  return out;
}

}  // namespace

QZ_IMPLEMENT_CLASS(TWexMaskEdit, TMaskEdit, RegWexMaskEdit)
QZ_IMPLEMENT_CLASS(TWexListView, TListView, RegWexListView)

std::string AnsiUpperCaseText(const std::string& text) {
  bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) return AsciiUpper(text);
  std::u16string wide = AnsiToWide(text);
  if (WideToAnsi(wide) != text) return AsciiUpper(text);
  for (char16_t& c : wide) c = UpperChar(c);
  std::string out = WideToAnsi(wide);
  return AnsiToWide(out) == wide ? out : AsciiUpper(text);
}

int AnsiCompareTextNoCase(const std::string& a, const std::string& b) {
  std::string ua = AnsiUpperCaseText(a), ub = AnsiUpperCaseText(b);
  // Byte order of the code page: GB texts come out in their collation order.
  int r = std::string_view(ua).compare(ub);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---- TWexMaskEdit ----------------------------------------------------------

void TWexMaskEdit::Change() {
  if (!suppressChange_) TMaskEdit::Change();
}

// ---- TWexListView ----------------------------------------------------------

TWexListView::TWexListView(TComponent* owner) : TListView(owner) {}

bool TWexListView::AddRow(const std::vector<std::string>& values) {
  if (values.empty()) return false;
  try {
    TListColumns* cols = Columns();
    while (cols->Count() < int(values.size())) {
      TListColumn* c = cols->Add();
      c->SetCaption("Data" + std::to_string(cols->Count()));
    }
    TListItems* items = Items();
    items->BeginUpdate();
    try {
      TListItem* row = items->Add();
      row->SetCaption(values[0]);
      for (size_t i = 1; i < values.size(); ++i) row->SubItems()->Add(values[i]);
      int widest = 0;
      for (int i = 0; i < items->Count(); ++i) widest = std::max(widest, items->Item(i)->SubItems()->Count());
      for (int i = 0; i < items->Count(); ++i) {
        TStrings* sub = items->Item(i)->SubItems();
        while (sub->Count() < widest) sub->Add("");
      }
    } catch (...) {
      items->EndUpdate();
      throw;
    }
    // Ending the update re-sorts a sorted list, so duplicates are neighbours.
    items->EndUpdate();
    RemoveDuplicates();
    if (columnsAutoSize_) AutoSizeColumns();
    return true;
  } catch (...) {
    return false;
  }
}

void TWexListView::RemoveDuplicates() {
  if (checkDuplicate_ == cd_None) return;
  TListItems* items = Items();
  for (int i = items->Count() - 1; i >= 1; --i) {
    const std::string& lower = items->Item(i)->Caption();
    const std::string& upper = items->Item(i - 1)->Caption();
    bool same = checkDuplicate_ == cd_CheckCase ? lower == upper : AnsiCompareTextNoCase(lower, upper) == 0;
    if (same) items->Delete(i);
  }
}

void TWexListView::AutoSizeColumns() {
  TListColumns* cols = Columns();
  TListItems* items = Items();
  int w = MeasureText(*Font(), "W").cx;
  // Room for the cell's text margins: with a fixed-pitch font "W" is no
  // wider than any other character and the text alone would be cut.
  const int margin = 6;
  for (int k = 0; k < cols->Count(); ++k) {
    size_t longest = cols->Items(k)->Caption().size();
    for (int i = 0; i < items->Count(); ++i) {
      TListItem* row = items->Item(i);
      if (k == 0) {
        longest = std::max(longest, row->Caption().size());
      } else if (row->SubItems()->Count() >= k) {
        longest = std::max(longest, row->SubItems()->Get(k - 1).size());
      }
    }
    cols->Items(k)->SetWidth(w * int(longest) + margin);
  }
}

void TWexListView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    TWeakRef<TWexListView> self(this);
    if (!Focused() && CanFocus()) {
      try {
        SetFocus();
      } catch (const EInvalidOperation&) {
      }
    }
    // An exit check elsewhere may keep the focus; then the press is dropped.
    if (!self || !Focused()) return;
  }
  TListView::MouseDown(button, shift, x, y);
}

}  // namespace qz
