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

namespace {

// Whether a character of the process code page (one byte, or a lead byte
// and the one after it) decodes to a character with an upper case; learnt
// once per character and code page.
std::vector<uint8_t>& CaseTable() {
  thread_local std::vector<uint8_t> known;  // 0 not yet, 1 no case, 2 a case
  thread_local int knownCodePage = 0;
  const int cp = GetProcessCodePage();
  if (cp != knownCodePage || known.empty()) {
    known.assign(0x10000, 0);
    knownCodePage = cp;
  }
  return known;
}

bool CharHasCase(std::vector<uint8_t>& known, const unsigned char* p, size_t len) {
  uint8_t& k = known[len == 2 ? unsigned(p[0]) << 8 | p[1] : p[0]];
  if (k == 0) {
    std::u16string wide = AnsiToWide(std::string_view(reinterpret_cast<const char*>(p), len));
    k = std::any_of(wide.begin(), wide.end(), [](char16_t w) { return UpperChar(w) != w; }) ? 2 : 1;
  }
  return k == 2;
}

// Whether upper-casing leaves the text as it is: two such texts compare
// case-insensitively exactly as they compare byte for byte. A text with no
// lower-case ASCII letter and no character with an upper case is kept by
// both ways AnsiUpperCaseText goes (through the code page, or ASCII only);
// GB and Big5 ideographs have no case. Anything else asks it.
bool UpperCaseKeeps(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  bool beyondAscii = false;
  std::vector<uint8_t>* known = nullptr;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') return beyondAscii ? AnsiUpperCaseText(text) == text : false;
      continue;
    }
    beyondAscii = true;
    const size_t len = IsLeadByte(c) && i + 1 < n ? 2 : 1;
    if (!known) known = &CaseTable();
    if (CharHasCase(*known, p + i, len)) return AnsiUpperCaseText(text) == text;
    i += len - 1;
  }
  return true;
}

// Sorting compares each row many times: what UpperCaseKeeps said of a
// column's text is kept in two bits, "known" and "kept" (the item's sort
// notes, which go when a text changes).
constexpr int kNotedColumns = 32;
const std::string kNoText;

// The texts of a row to compare: a list item, or a row not yet added.
class TRowTexts {
 public:
  explicit TRowTexts(const TListItem* item) : item_(item) {}
  explicit TRowTexts(const std::vector<std::string>& values) : values_(&values) {}

  // 0 the caption, k the sub-item k-1; empty when missing.
  const std::string& Text(int k) const {
    if (item_) return k == 0 ? item_->Caption() : item_->SubItemText(k - 1);
    return size_t(k) < values_->size() ? (*values_)[size_t(k)] : kNoText;
  }

  uint64_t Notes() const { return item_ ? item_->SortNotes() : notes_; }

  bool UpperCaseKeepsText(int k) const {
    if (k >= kNotedColumns) return UpperCaseKeeps(Text(k));
    uint64_t notes = item_ ? item_->SortNotes() : notes_;
    const uint64_t known = uint64_t(1) << (2 * k), kept = known << 1;
    if (!(notes & known)) {
      notes |= known | (UpperCaseKeeps(Text(k)) ? kept : 0);
      if (item_)
        item_->SetSortNotes(notes);
      else
        notes_ = notes;
    }
    return notes & kept;
  }

 private:
  const TListItem* item_ = nullptr;
  const std::vector<std::string>* values_ = nullptr;
  mutable uint64_t notes_ = 0;
};

// AnsiCompareTextNoCase of the column's texts, without upper-casing texts
// that upper-casing keeps.
int CompareColumn(const TRowTexts& a, const TRowTexts& b, int k) {
  const std::string& ta = a.Text(k);
  const std::string& tb = b.Text(k);
  const size_t n = std::min(ta.size(), tb.size());
  const auto* pa = reinterpret_cast<const unsigned char*>(ta.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(tb.data());
  const int bySize = ta.size() < tb.size() ? -1 : ta.size() > tb.size() ? 1 : 0;
  // ASCII up to the first difference decides alone, as there.
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned ca = pa[i], cb = pb[i];
    if ((ca | cb) >= 0x80) break;
    if (ca == cb) continue;
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i == n) return bySize;
  // Two texts that upper-casing keeps (no lower-case letter in the ASCII
  // start either) go on byte for byte.
  if (a.UpperCaseKeepsText(k) && b.UpperCaseKeepsText(k)) {
    for (; i < n; ++i)
      if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return bySize;
  }
  return AnsiCompareTextNoCase(ta, tb);
}

int CompareRowTexts(const TRowTexts& a, const TRowTexts& b, int sortColumn, bool ascending) {
  // The chains: 0 then 1; 1 then 0; k then 0 then 1.
  const int chain[3] = {sortColumn, sortColumn == 0 ? 1 : 0, sortColumn >= 2 ? 1 : -1};
  int r = 0;
  for (int k : chain) {
    if (k < 0) break;
    r = CompareColumn(a, b, k);
    if (r != 0) break;
  }
  return ascending ? r : -r;
}

// The first seven bytes of the text's upper-cased form (high byte first,
// zero-padded) and a low byte of 1, when those are known without the code
// page; else 0. Rows whose keys both end in 1 and differ are ordered by
// them alone.
uint64_t RowKeyOf(const TRowTexts& row, int k) {
  const std::string& text = row.Text(k);
  const size_t n = std::min<size_t>(text.size(), 7);
  unsigned char b[7] = {};
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(text[i]);
  // ASCII bytes upper-case alone, whatever follows; past them only a text
  // that upper-casing keeps is known.
  bool ascii = true;
  for (unsigned char c : b) ascii &= c < 0x80;
  if (!ascii && !row.UpperCaseKeepsText(k)) return 0;
  uint64_t key = 0;
  for (unsigned char c : b) key = key << 8 | (ascii && c >= 'a' && c <= 'z' ? c - 32 : c);
  return key << 8 | 1;
}

bool SameCaptionBy(TCheckDuplicate rule, const TRowTexts& a, const TRowTexts& b) {
  if (rule == cd_CheckCase) return a.Text(0) == b.Text(0);
  return CompareColumn(a, b, 0) == 0;
}

}  // namespace

int CompareListRows(const TListItem* a, const TListItem* b, int sortColumn, bool ascending) {
  return CompareRowTexts(TRowTexts(a), TRowTexts(b), sortColumn, ascending);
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
    if (quick && PlacesRows()) {
      AddInPlace(values);
      return true;
    }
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
        for (int i = 0; i < items->Count(); ++i)
          widest = std::max(widest, items->Item(i)->SubItems()->Count());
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
        if (place + 1 < items->Count() && SameCaption(items->Item(place + 1), row)) DropRow(place + 1);
        if (place > 0 && SameCaption(row, items->Item(place - 1))) DropRow(place);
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

bool TWexListView::PlacesRows() const {
  return SortType() == stNone || (rowOrder_ && !OnCompare.Assigned());
}

void TWexListView::AddInPlace(const std::vector<std::string>& values) {
  TListItems* items = Items();
  const int n = items->Count();
  const TRowTexts added(values);
  // Where the whole procedure's stable sort puts a row added last: after
  // the rows it equals.
  int place = n;
  const bool sorted = SortType() != stNone;
  uint64_t key = 0;
  if (sorted) {
    if (!IndexValid()) IndexRows();
    key = RowKeyOf(added, sortColumn_);
    place = items->PartitionPoint([&](const TListItemPlace& other) {
      int r;
      if ((key & other.word & 1) && key != other.word)
        r = (key < other.word) == ascending_ ? -1 : 1;
      else
        r = CompareRowTexts(added, TRowTexts(other.item), sortColumn_, ascending_);
      return r >= 0;
    });
  }
  // The rows around the place were no duplicates of each other; of the two
  // new neighbour pairs the lower row goes, checked from the bottom: the
  // row below is dropped for the new one, or the new one is refused.
  bool dropBelow = false, refuse = false;
  if (checkDuplicate_ != cd_None) {
    auto same = [&](int i) {
      if (!sorted) return SameCaptionBy(checkDuplicate_, TRowTexts(items->Item(i)), added);
      // Captions whose keys differ differ under either rule.
      const TListItemPlace& other = items->Place(i);
      if (sortColumn_ == 0 && (key & other.word & 1) && key != other.word) return false;
      return SameCaptionBy(checkDuplicate_, TRowTexts(other.item), added);
    };
    dropBelow = place < n && same(place);
    refuse = place > 0 && same(place - 1);
  }
  if (refuse) {
    if (dropBelow) DropRow(place);
    if (columnsAutoSize_) ApplyColumnWidths();
    RememberState();
    indexStamp_ = ItemsStamp();
    return;
  }
  TListItem* row = nullptr;
  int at = -1;
  items->BeginUpdate();
  try {
    row = items->Insert(place);
    row->SetCaption(values[0]);
    TStrings* sub = row->SubItems();
    // One change notice for the sub-items, however many.
    const bool several = std::max(int(values.size()) - 1, widest_) > 1;
    if (several) sub->BeginUpdate();
    for (size_t i = 1; i < values.size(); ++i) sub->Add(values[i]);
    while (sub->Count() < widest_) sub->Add("");
    if (several) sub->EndUpdate();
    // The same texts: what was learnt of them holds for the row.
    row->SetSortNotes(added.Notes());
    at = ItemPlaced(row) && items->Count() == n + 1 ? place : -1;
  } catch (...) {
    known_ = false;
    items->EndUpdate();
    throw;
  }
  items->EndUpdate();
  bool inPlace = at == place && items->Count() == n + 1;
  if (inPlace) {
    CountRow(row, 1);
    if (sorted) items->SetPlaceWord(place, key);
    if (dropBelow) DropRow(place + 1);
  } else {
    // A handler moved rows on the way: the whole procedure.
    RemoveDuplicates();
    MeasureRows();
  }
  if (columnsAutoSize_) ApplyColumnWidths();
  RememberState();
  indexed_ = inPlace && indexed_;
  indexStamp_ = ItemsStamp();
}

bool TWexListView::IndexValid() const {
  return indexed_ && indexStamp_ == ItemsStamp() && indexColumn_ == sortColumn_;
}

void TWexListView::IndexRows() {
  TListItems* items = Items();
  for (int i = 0; i < items->Count(); ++i)
    items->SetPlaceWord(i, RowKeyOf(TRowTexts(items->Item(i)), sortColumn_));
  indexed_ = true;
  indexColumn_ = sortColumn_;
  indexStamp_ = ItemsStamp();
}

void TWexListView::SetRowOrder(int sortColumn, bool ascending) {
  rowOrder_ = true;
  sortColumn_ = sortColumn;
  ascending_ = ascending;
  known_ = false;
}

int TWexListView::CompareItems(TListItem* a, TListItem* b) const {
  if (!rowOrder_ || OnCompare.Assigned()) return TListView::CompareItems(a, b);
  return CompareRowTexts(TRowTexts(a), TRowTexts(b), sortColumn_, ascending_);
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

bool TWexListView::SameCaption(const TListItem* a, const TListItem* b) const {
  return SameCaptionBy(checkDuplicate_, TRowTexts(a), TRowTexts(b));
}

void TWexListView::DropRow(int index) {
  TListItem* row = Items()->Item(index);
  CountRow(row, -1);
  Items()->Delete(index);
  // The last row of a column's longest length gone: measure again.
  if (std::find(longestRows_.begin(), longestRows_.end(), 0) != longestRows_.end()) MeasureRows();
}

void TWexListView::CountRow(TListItem* row, int sign) {
  for (size_t k = 0; k < rowLongest_.size(); ++k) {
    size_t len = k == 0 ? row->Caption().size() : row->SubItemText(int(k) - 1).size();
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
    if (SameCaption(items->Item(i), items->Item(i - 1))) items->Delete(i);
}

void TWexListView::MeasureRows() {
  TListItems* items = Items();
  rowLongest_.assign(size_t(Columns()->Count()), 0);
  longestRows_.assign(rowLongest_.size(), 0);
  for (int i = 0; i < items->Count(); ++i) CountRow(items->Item(i), 1);
}

void TWexListView::ApplyColumnWidths() {
  TListColumns* cols = Columns();
  // Measured again only when the font or the code page changed.
  int cp = GetProcessCodePage();
  if (letterWidth_ < 0 || cp != letterCodePage_ || !Font()->SameAs(letterFont_)) {
    letterFont_.Assign(Font());
    letterCodePage_ = cp;
    letterWidth_ = MeasureText(*Font(), "W").cx;
  }
  const int w = letterWidth_;
  // Room for the cell's text margins: with a fixed-pitch font "W" is no
  // wider than any other character and the text alone would be cut.
  const int margin = 6;
  for (int k = 0; k < cols->Count() && k < int(rowLongest_.size()); ++k) {
    size_t longest = std::max(cols->Items(k)->Caption().size(), rowLongest_[size_t(k)]);
    TListColumn* col = cols->Items(k);
    if (col->Width() != w * int(longest) + margin) col->SetWidth(w * int(longest) + margin);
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
