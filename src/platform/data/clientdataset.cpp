#include "platform/data/clientdataset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/net/datapacket.h"
#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"
#include "platform/ui/classinfo.h"

namespace qz {

namespace {

void RegDataSet(TClassInfo&) {}

std::string CellText(const Variant& v) {
  if (const std::u16string* wide = v.WideText()) return WideToAnsi(*wide);  // what a provider sends
  if (v.IsEmpty() || v.IsNull() || v.IsArray()) return {};
  try {
    return v.AsString();
  } catch (...) {
    return {};
  }
}

bool SameName(const std::string& a, const std::string& b) {
  return SameText(a, b);
}

// Whether two cells hold the same value; wide texts (what a provider sends)
// are compared as they are.
bool SameCell(const Variant& a, const Variant& b) {
  const std::u16string *x = a.WideText(), *y = b.WideText();
  if (x && y) {
    // Texts a provider shares between rows are one and the same.
    return x == y ||
           (x->size() == y->size() && std::memcmp(x->data(), y->data(), x->size() * sizeof(char16_t)) == 0);
  }
  return a == b;
}

}  // namespace

QZ_IMPLEMENT_CLASS(TClientDataSet, TComponent, RegDataSet)

// ---- TField ----------------------------------------------------------------------

Variant TField::Value() const {
  return owner_->Cell(index_);
}

void TField::SetValue(const Variant& v) {
  owner_->SetCell(index_, v);
}

std::string TField::AsString() const {
  std::string text = owner_->FieldText(*this);
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text = owner_->FieldText(*this);
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, true);
  return text;
}

void TField::SetAsString(const std::string& s) {
  if (OnSetText)
    OnSetText(*this, s);
  else
    SetValue(Variant(s));
}

// ---- TClientDataSet --------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* owner) : TComponent(owner) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetIndexFieldNames(const std::string& Names) {
  indexNames_ = Names;
  indexFields_.clear();
  if (Active()) {
    Sort();
    First();
  }
}

void TClientDataSet::Open() {
  if (Active()) return;
  if (RemoteServer.IsEmpty()) throw EDatabaseError(Name() + ": no remote server");
  if (ProviderName.empty()) throw EDatabaseError(Name() + ": missing provider name");
  TDataPacket packet = ReadProvider(RemoteServer, ProviderName);
  LoadRows(packet.fieldNames, std::move(packet.rows));
}

void TClientDataSet::LoadRows(const std::vector<std::string>& fieldNames,
                              std::vector<std::vector<Variant>> rows) {
  // Fields that already exist keep their labels and events (a reopened set
  // keeps what the form set up).
  std::vector<std::unique_ptr<TField>> fields;
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [&](const auto& f) { return f && SameName(f->FieldName(), fieldNames[i]); });
    auto field = std::make_unique<TField>(this, fieldNames[i], int(i));
    if (it != fields_.end()) {
      field->SetDisplayLabel((*it)->DisplayLabel());
      field->OnGetText = (*it)->OnGetText;
      field->OnSetText = (*it)->OnSetText;
    }
    fields.push_back(std::move(field));
  }
  for (const auto& row : rows)
    if (row.size() != fieldNames.size())
      throw EDatabaseError(Name() + ": a record's width differs from its fields");
  fields_ = std::move(fields);
  rows_ = std::move(rows);
  RowsChanged();
  indexFields_.clear();
  state_ = TState::dsBrowse;
  Sort();
  First();
  if (AfterOpen) AfterOpen(*this);
}

void TClientDataSet::Close() {
  rows_.clear();
  keys_.clear();
  keyText_.clear();
  editBuffer_.clear();
  RowsChanged();
  state_ = TState::dsInactive;
  recNo_ = -1;
  eof_ = bof_ = true;
}

void TClientDataSet::First() {
  recNo_ = rows_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void TClientDataSet::Next() {
  if (state_ == TState::dsEdit) Post();
  bof_ = false;
  if (recNo_ + 1 < int(rows_.size()))
    ++recNo_;
  else
    eof_ = true;
}

TField* TClientDataSet::FindField(const std::string& Name) const {
  for (const auto& f : fields_)
    if (SameName(f->FieldName(), Name)) return f.get();
  return nullptr;
}

TField* TClientDataSet::FieldByName(const std::string& Name) const {
  if (TField* f = FindField(Name)) return f;
  throw EDatabaseError(this->Name() + ": field '" + Name + "' not found");
}

TClientDataSet::TKey TClientDataSet::AddKeyText(const std::string& text) {
  if (keyText_.size() + text.size() > UINT32_MAX)
    throw EDatabaseError(Name() + ": the index texts are too long");
  const TKey key{uint32_t(keyText_.size()), uint32_t(text.size())};
  keyText_ += text;
  return key;
}

// Byte-wise on texts, field by field: a record's key texts against others.
int TClientDataSet::CompareKeys(const TKey* a, const TKey* b, size_t n) const {
  for (size_t i = 0; i < n; ++i)
    if (int c = KeyText(a[i]).compare(KeyText(b[i]))) return c;
  return 0;
}

void TClientDataSet::MakeKeys() {
  // A field's text converts once for a run of rows that share its value
  // (the user and program of a scheme list are the same on every row).
  const size_t width = indexFields_.size(), count = rows_.size();
  keys_.clear();
  keyText_.clear();
  keys_.reserve(count * width);
  for (size_t r = 0; r < count; ++r)
    for (size_t f = 0; f < width; ++f) {
      const size_t field = size_t(indexFields_[f]);
      const Variant& cell = rows_[r][field];
      if (r > 0 && SameCell(rows_[r - 1][field], cell))
        keys_.push_back(keys_[(r - 1) * width + f]);
      else
        keys_.push_back(AddKeyText(CellText(cell)));
    }
  keysCodePage_ = GetProcessCodePage();
}

void TClientDataSet::KeysCurrent() {
  if (keysCodePage_ != GetProcessCodePage()) MakeKeys();
}

void TClientDataSet::Sort() {
  indexFields_.clear();
  keys_.clear();
  keyPos_.assign(fields_.size(), -1);
  RowsChanged();
  std::vector<int> index, pos(fields_.size(), -1);
  size_t start = 0;
  while (start <= indexNames_.size()) {
    size_t semi = indexNames_.find(';', start);
    if (semi == std::string::npos) semi = indexNames_.size();
    const std::string name = indexNames_.substr(start, semi - start);
    start = semi + 1;
    if (name.empty()) continue;
    TField* f = FindField(name);
    if (!f) throw EDatabaseError(Name() + ": index field '" + name + "' not found");
    if (pos[size_t(f->Index())] < 0) pos[size_t(f->Index())] = int(index.size());
    index.push_back(f->Index());
  }
  indexFields_ = std::move(index);
  MakeKeys();
  keyPos_ = std::move(pos);
  if (indexFields_.empty()) return;
  // A stable sort of row numbers on the keys made once: building the key in
  // every comparison cost most of an open. The first eight bytes of each
  // record's first key text, as one big-endian number (zero-padded), decide
  // most comparisons without reaching the texts: where two such numbers
  // differ, the texts differ first in those bytes, in the same order.
  const size_t width = indexFields_.size(), count = rows_.size();
  struct TPlace {
    uint64_t head;
    size_t row;
  };
  std::vector<TPlace> order(count);
  for (size_t r = 0; r < count; ++r) {
    const std::string_view first = KeyText(keys_[r * width]);
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = (head << 8) | (i < first.size() ? uint8_t(first[i]) : 0u);
    order[r] = {head, r};
  }
  auto less = [&](const TPlace& a, const TPlace& b) {
    if (a.head != b.head) return a.head < b.head;
    return CompareKeys(&keys_[a.row * width], &keys_[b.row * width], width) < 0;
  };
  // Rows a provider reads in index order stay where they are.
  if (std::is_sorted(order.begin(), order.end(), less)) return;
  std::stable_sort(order.begin(), order.end(), less);
  // Records and their keys move to their places along the permutation's
  // cycles, in place.
  std::vector<Variant> row;
  std::vector<TKey> key(width);
  for (size_t i = 0; i < count; ++i) {
    if (order[i].row == i) continue;
    row = std::move(rows_[i]);
    std::move(&keys_[i * width], &keys_[i * width] + width, key.begin());
    size_t at = i;
    while (order[at].row != i) {
      const size_t from = order[at].row;
      rows_[at] = std::move(rows_[from]);
      std::move(&keys_[from * width], &keys_[from * width] + width, &keys_[at * width]);
      order[at].row = at;
      at = from;
    }
    rows_[at] = std::move(row);
    std::move(key.begin(), key.end(), &keys_[at * width]);
    order[at].row = at;
  }
}

bool TClientDataSet::FindKey(const std::vector<std::string>& Keys) {
  if (!Active()) throw EDatabaseError(Name() + ": cannot perform this operation on a closed dataset");
  if (indexFields_.empty() || Keys.empty() || Keys.size() > indexFields_.size())
    throw EDatabaseError(Name() + ": FindKey needs one value for each of the first index fields");
  if (state_ == TState::dsEdit) Post();
  KeysCurrent();
  const size_t width = indexFields_.size(), n = Keys.size();
  auto compare = [&](size_t row) {
    for (size_t i = 0; i < n; ++i)
      if (int c = KeyText(keys_[row * width + i]).compare(Keys[i])) return c;
    return 0;
  };
  // The first record whose leading key texts are not below Keys.
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (compare(mid) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == rows_.size() || compare(lo) != 0) return false;
  recNo_ = int(lo);
  bof_ = eof_ = false;
  return true;
}

void TClientDataSet::Edit() {
  if (!Active()) throw EDatabaseError(Name() + ": cannot perform this operation on a closed dataset");
  if (recNo_ < 0) throw EDatabaseError(Name() + ": cannot edit an empty dataset");
  if (state_ == TState::dsEdit) return;
  editBuffer_ = rows_[size_t(recNo_)];
  state_ = TState::dsEdit;
  RowsChanged();
}

void TClientDataSet::Post() {
  if (state_ != TState::dsEdit) return;
  KeysCurrent();
  const size_t at = size_t(recNo_), width = indexFields_.size();
  rows_[at] = std::move(editBuffer_);
  editBuffer_.clear();
  state_ = TState::dsBrowse;
  RowsChanged();
  // Stay on the posted record wherever the index puts it now (after the
  // records with equal keys); a set without an index keeps it in place.
  if (width == 0) return;
  std::vector<TKey> key;
  for (int f : indexFields_) key.push_back(AddKeyText(CellText(rows_[at][size_t(f)])));
  std::vector<Variant> posted = std::move(rows_[at]);
  rows_.erase(rows_.begin() + long(at));
  keys_.erase(keys_.begin() + long(at * width), keys_.begin() + long((at + 1) * width));
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (CompareKeys(key.data(), &keys_[mid * width], width) < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  rows_.insert(rows_.begin() + long(lo), std::move(posted));
  keys_.insert(keys_.begin() + long(lo * width), key.begin(), key.end());
  recNo_ = int(lo);
}

void TClientDataSet::Cancel() {
  editBuffer_.clear();
  if (state_ == TState::dsEdit) state_ = TState::dsBrowse;
  RowsChanged();
}

const Variant& TClientDataSet::Cell(int field) const {
  static const Variant kNone;
  if (state_ == TState::dsEdit) return editBuffer_[size_t(field)];
  if (recNo_ < 0 || recNo_ >= int(rows_.size())) return kNone;
  return rows_[size_t(recNo_)][size_t(field)];
}

std::string TClientDataSet::FieldText(const TField& field) const {
  const int codePage = GetProcessCodePage();
  // An index field's text was made when the set was sorted.
  const size_t f = size_t(field.index_);
  const bool browsing = state_ == TState::dsBrowse && recNo_ >= 0 && recNo_ < int(rows_.size());
  if (browsing && f < keyPos_.size() && keyPos_[f] >= 0 && keysCodePage_ == codePage)
    return std::string(KeyText(keys_[size_t(recNo_) * indexFields_.size() + size_t(keyPos_[f])]));
  const Variant& cell = browsing ? rows_[size_t(recNo_)][f] : Cell(field.index_);
  if (field.memoCell_ && field.memoGeneration_ == generation_ && field.memoCodePage_ == codePage &&
      (field.memoCell_ == &cell || SameCell(*field.memoCell_, cell)))
    return field.memoText_;
  std::string text = CellText(cell);
  field.memoCell_ = &cell;
  field.memoGeneration_ = generation_;
  field.memoCodePage_ = codePage;
  field.memoText_ = text;
  return text;
}

void TClientDataSet::SetCell(int field, const Variant& v) {
  if (state_ != TState::dsEdit) throw EDatabaseError(Name() + ": dataset not in edit or insert mode");
  editBuffer_[size_t(field)] = v;
  RowsChanged();
}

}  // namespace qz
