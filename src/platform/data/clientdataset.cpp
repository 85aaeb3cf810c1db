#include "platform/data/clientdataset.h"

#include <algorithm>
#include <cctype>

#include "platform/net/datapacket.h"
#include "platform/ui/classinfo.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

void RegDataSet(TClassInfo&) {}

std::string CellText(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsArray()) return {};
  try {
    return v.AsString();
  } catch (...) {
    return {};
  }
}

bool SameName(const std::string& a, const std::string& b) { return SameText(a, b); }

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
  std::string text = CellText(owner_->Cell(index_));
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text = CellText(owner_->Cell(index_));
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

void TClientDataSet::LoadRows(const std::vector<std::string>& fieldNames, std::vector<std::vector<Variant>> rows) {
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
    if (row.size() != fieldNames.size()) throw EDatabaseError(Name() + ": a record's width differs from its fields");
  fields_ = std::move(fields);
  rows_ = std::move(rows);
  indexFields_.clear();
  state_ = TState::dsBrowse;
  Sort();
  First();
  if (AfterOpen) AfterOpen(*this);
}

void TClientDataSet::Close() {
  rows_.clear();
  editBuffer_.clear();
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

std::vector<std::string> TClientDataSet::KeyOf(const std::vector<Variant>& row) const {
  std::vector<std::string> key;
  for (int i : indexFields_) key.push_back(CellText(row[size_t(i)]));
  return key;
}

void TClientDataSet::Sort() {
  indexFields_.clear();
  size_t start = 0;
  while (start <= indexNames_.size()) {
    size_t semi = indexNames_.find(';', start);
    if (semi == std::string::npos) semi = indexNames_.size();
    const std::string name = indexNames_.substr(start, semi - start);
    start = semi + 1;
    if (name.empty()) continue;
    TField* f = FindField(name);
    if (!f) throw EDatabaseError(Name() + ": index field '" + name + "' not found");
    indexFields_.push_back(f->Index());
  }
  if (indexFields_.empty()) return;
  // Each row's key once (texts of the index fields, all in one block), then
  // a stable sort of row numbers: building the key in every comparison cost
  // most of an open.
  const size_t width = indexFields_.size(), count = rows_.size();
  std::vector<std::string> keys;
  keys.reserve(count * width);
  // A field's text converts once for a run of rows that share its value
  // (the user and program of a scheme list are the same on every row).
  for (size_t r = 0; r < count; ++r)
    for (size_t f = 0; f < width; ++f) {
      const size_t field = size_t(indexFields_[f]);
      const Variant& cell = rows_[r][field];
      if (r > 0 && rows_[r - 1][field] == cell)
        keys.push_back(keys[(r - 1) * width + f]);
      else
        keys.push_back(CellText(cell));
    }
  auto less = [&](size_t a, size_t b) {
    return std::lexicographical_compare(keys.begin() + a * width, keys.begin() + (a + 1) * width,
                                        keys.begin() + b * width, keys.begin() + (b + 1) * width);
  };
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  // Rows a provider reads in index order stay where they are.
  if (std::is_sorted(order.begin(), order.end(), less)) return;
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<std::vector<Variant>> sorted;
  sorted.reserve(count);
  for (size_t i : order) sorted.push_back(std::move(rows_[i]));
  rows_ = std::move(sorted);
}

bool TClientDataSet::FindKey(const std::vector<std::string>& Keys) {
  if (!Active()) throw EDatabaseError(Name() + ": cannot perform this operation on a closed dataset");
  if (indexFields_.empty() || Keys.empty() || Keys.size() > indexFields_.size())
    throw EDatabaseError(Name() + ": FindKey needs one value for each of the first index fields");
  if (state_ == TState::dsEdit) Post();
  auto prefix = [&](const std::vector<Variant>& row) {
    std::vector<std::string> k = KeyOf(row);
    k.resize(Keys.size());
    return k;
  };
  auto it = std::lower_bound(rows_.begin(), rows_.end(), Keys,
                             [&](const auto& row, const std::vector<std::string>& key) { return prefix(row) < key; });
  if (it == rows_.end() || prefix(*it) != Keys) return false;
  recNo_ = int(it - rows_.begin());
  bof_ = eof_ = false;
  return true;
}

void TClientDataSet::Edit() {
  if (!Active()) throw EDatabaseError(Name() + ": cannot perform this operation on a closed dataset");
  if (recNo_ < 0) throw EDatabaseError(Name() + ": cannot edit an empty dataset");
  if (state_ == TState::dsEdit) return;
  editBuffer_ = rows_[size_t(recNo_)];
  state_ = TState::dsEdit;
}

void TClientDataSet::Post() {
  if (state_ != TState::dsEdit) return;
  rows_[size_t(recNo_)] = std::move(editBuffer_);
  editBuffer_.clear();
  state_ = TState::dsBrowse;
  // Stay on the posted record wherever the index puts it now.
  std::vector<Variant> posted = rows_[size_t(recNo_)];
  rows_.erase(rows_.begin() + recNo_);
  auto at = std::upper_bound(rows_.begin(), rows_.end(), posted,
                             [this](const auto& a, const auto& b) { return KeyOf(a) < KeyOf(b); });
  recNo_ = int(rows_.insert(at, std::move(posted)) - rows_.begin());
}

void TClientDataSet::Cancel() {
  editBuffer_.clear();
  if (state_ == TState::dsEdit) state_ = TState::dsBrowse;
}

const Variant& TClientDataSet::Cell(int field) const {
  static const Variant kNone;
  if (state_ == TState::dsEdit) return editBuffer_[size_t(field)];
  if (recNo_ < 0 || recNo_ >= int(rows_.size())) return kNone;
  return rows_[size_t(recNo_)][size_t(field)];
}

void TClientDataSet::SetCell(int field, const Variant& v) {
  if (state_ != TState::dsEdit) throw EDatabaseError(Name() + ": dataset not in edit or insert mode");
  editBuffer_[size_t(field)] = v;
}

}  // namespace qz
