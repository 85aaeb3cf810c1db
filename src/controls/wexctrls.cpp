#include "controls/wexctrls.h"

#include <algorithm>
#include <unordered_map>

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

namespace {

std::string UpperCaseThroughCodePage(const std::string& text) {
  std::u16string wide = AnsiToWide(text);
  if (WideToAnsi(wide) != text) return AsciiUpper(text);
  for (char16_t& c : wide) c = UpperChar(c);
  std::string out = WideToAnsi(wide);
  return AnsiToWide(out) == wide ? out : AsciiUpper(text);
}

}  // namespace

std::string AnsiUpperCaseText(const std::string& text) {
  bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) return AsciiUpper(text);
  // Sorting compares the same texts over and over: keep what the code-page
  // round trip gave, per code page, within a bound.
  thread_local std::unordered_map<std::string, std::string> keys;
  thread_local int keysCodePage = 0;
  int cp = GetProcessCodePage();
  if (cp != keysCodePage || keys.size() > 65536) {
    keys.clear();
    keysCodePage = cp;
  }
  auto found = keys.find(text);
  if (found != keys.end()) return found->second;
  std::string upper = UpperCaseThroughCodePage(text);
  keys.emplace(text, upper);
  return upper;
}

int AnsiCompareTextNoCase(const std::string& a, const std::string& b) {
  // ASCII up to the first difference decides alone: no byte before it can
  // be a lead byte, and the case of later characters cannot change it.
  size_t n = std::min(a.size(), b.size());
  bool plain = true;
  for (size_t i = 0; i < n && plain; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) >= 0x80) {
      plain = false;
      break;
    }
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // An equal ASCII prefix: the longer text stays longer when upper-cased.
  if (plain) return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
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
    // Inside someone else's update the list sorts only when that ends: the
    // whole procedure then sees the rows as they stand.
    bool quick = !items->Updating() && KnownState() && int(values.size()) - 1 <= widest_;
    int place = -1;
    items->BeginUpdate();
    try {
      TListItem* row = items->Add();
      row->SetCaption(values[0]);
      for (size_t i = 1; i < values.size(); ++i) row->SubItems()->Add(values[i]);
      if (quick) {
        while (row->SubItems()->Count() < widest_) row->SubItems()->Add("");
        place = SettleItem(row);
      } else {
        int widest = 0;
        for (int i = 0; i < items->Count(); ++i) widest = std::max(widest, items->Item(i)->SubItems()->Count());
        for (int i = 0; i < items->Count(); ++i) {
          TStrings* sub = items->Item(i)->SubItems();
          while (sub->Count() < widest) sub->Add("");
        }
        widest_ = widest;
      }
    } catch (...) {
      known_ = false;
      items->EndUpdate();
      throw;
    }
    // Ending the update re-sorts a sorted list, so duplicates are neighbours.
    items->EndUpdate();
    if (place < 0) {
      RemoveDuplicates();
      MeasureRows();
    } else {
      TListItem* row = items->Item(place);
      CountRow(row, 1);
      if (checkDuplicate_ != cd_None) {
        // The rows around it were no duplicates of each other; of the two
        // new neighbour pairs the lower row goes, checked from the bottom.
        if (place + 1 < items->Count() && SameCaption(items->Item(place + 1)->Caption(), row->Caption()))
          DropRow(place + 1);
        if (place > 0 && SameCaption(row->Caption(), items->Item(place - 1)->Caption())) DropRow(place);
      }
    }
    if (columnsAutoSize_) ApplyColumnWidths();
    RememberState();
    return true;
  } catch (...) {
    known_ = false;
    return false;
  }
}

bool TWexListView::KnownState() const {
  return known_ && knownStamp_ == ItemsStamp() && int(rowLongest_.size()) == Columns()->Count() &&
         cleanRule_ == checkDuplicate_;
}

void TWexListView::RememberState() {
  known_ = true;
  knownStamp_ = ItemsStamp();
  cleanRule_ = checkDuplicate_;
}

bool TWexListView::SameCaption(const std::string& a, const std::string& b) const {
  return checkDuplicate_ == cd_CheckCase ? a == b : AnsiCompareTextNoCase(a, b) == 0;
}

void TWexListView::DropRow(int index) {
  TListItem* row = Items()->Item(index);
  CountRow(row, -1);
  Items()->Delete(index);
  // The last row of a column's longest length gone: measure again.
  if (std::find(longestRows_.begin(), longestRows_.end(), 0) != longestRows_.end()) MeasureRows();
}

void TWexListView::CountRow(TListItem* row, int sign) {
  TStrings* sub = row->SubItems();
  for (size_t k = 0; k < rowLongest_.size(); ++k) {
    size_t len = k == 0 ? row->Caption().size() : (sub->Count() >= int(k) ? sub->Get(int(k) - 1).size() : 0);
    if (sign > 0 && len > rowLongest_[k]) {
      rowLongest_[k] = len;
      longestRows_[k] = 1;
    } else if (len == rowLongest_[k]) {
      longestRows_[k] += sign;
    }
  }
}

void TWexListView::RemoveDuplicates() {
  if (checkDuplicate_ == cd_None) return;
  TListItems* items = Items();
  for (int i = items->Count() - 1; i >= 1; --i)
    if (SameCaption(items->Item(i)->Caption(), items->Item(i - 1)->Caption())) items->Delete(i);
}

void TWexListView::MeasureRows() {
  TListItems* items = Items();
  rowLongest_.assign(size_t(Columns()->Count()), 0);
  longestRows_.assign(rowLongest_.size(), 0);
  for (int i = 0; i < items->Count(); ++i) CountRow(items->Item(i), 1);
}

void TWexListView::ApplyColumnWidths() {
  TListColumns* cols = Columns();
  int w = MeasureText(*Font(), "W").cx;
  // Room for the cell's text margins: with a fixed-pitch font "W" is no
  // wider than any other character and the text alone would be cut.
  const int margin = 6;
  for (int k = 0; k < cols->Count() && k < int(rowLongest_.size()); ++k) {
    size_t longest = std::max(cols->Items(k)->Caption().size(), rowLongest_[size_t(k)]);
    cols->Items(k)->SetWidth(w * int(longest) + margin);
  }
}

void TWexListView::AutoSizeColumns() {
  MeasureRows();
  ApplyColumnWidths();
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
