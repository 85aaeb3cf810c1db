// TClientDataSet: the in-memory table a form fills from a provider of its
// application server (the scheme list reads "pvdConSave" through it). Only
// what the forms use: fields with display labels, one active index over
// several fields, FindKey, Edit/Post and the fields' get-text and set-text
// events.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/component.h"

namespace qz {

class TClientDataSet;

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TField {
 public:
  // Text := what the field shows (DisplayText) or what it is asked to keep.
  using TGetTextEvent = std::function<void(TField& Sender, std::string& Text, bool DisplayText)>;
  using TSetTextEvent = std::function<void(TField& Sender, const std::string& Text)>;

  TField(TClientDataSet* owner, std::string name, int index)
      : owner_(owner), name_(std::move(name)), index_(index), label_(name_) {}

  const std::string& FieldName() const { return name_; }
  int Index() const { return index_; }
  const std::string& DisplayLabel() const { return label_; }
  void SetDisplayLabel(const std::string& s) { label_ = s; }

  // The value of the current record (unassigned on an empty set).
  Variant Value() const;
  void SetValue(const Variant& v);
  // Through OnGetText / OnSetText when assigned.
  std::string AsString() const;
  std::string DisplayText() const;
  void SetAsString(const std::string& s);

  TGetTextEvent OnGetText;
  TSetTextEvent OnSetText;

 private:
  friend class TClientDataSet;
  TClientDataSet* owner_;
  std::string name_;
  int index_;
  std::string label_;
  // The text last made from a cell of this field: a run of equal values
  // (the creation dates of a scheme list) converts once.
  mutable const Variant* memoCell_ = nullptr;
  mutable uint64_t memoGeneration_ = 0;
  mutable int memoCodePage_ = 0;
  mutable std::string memoText_;
};

class TClientDataSet : public TComponent {
  QZ_CLASS(TClientDataSet)
 public:
  enum class TState { dsInactive, dsBrowse, dsEdit };

  explicit TClientDataSet(TComponent* owner);
  ~TClientDataSet() override;

  // The application server (a dispatch variant) and its provider.
  Variant RemoteServer;
  std::string ProviderName;
  // "F1;F2;..." of the active index; records are kept in its order
  // (byte-wise on the fields' texts) and FindKey looks them up by it.
  void SetIndexFieldNames(const std::string& Names);
  const std::string& IndexFieldNames() const { return indexNames_; }

  // Open reads the provider (raises what the server raises); Close empties.
  void Open();
  void Close();
  bool Active() const { return state_ != TState::dsInactive; }
  TState State() const { return state_; }
  // Fills the set from rows in hand (field names and rows as a packet has them).
  void LoadRows(const std::vector<std::string>& fieldNames, std::vector<std::vector<Variant>> rows);

  int RecordCount() const { return int(rows_.size()); }
  int RecNo() const { return recNo_ + 1; }  // 1-based, 0 on an empty set
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  void First();
  void Next();

  int FieldCount() const { return int(fields_.size()); }
  TField* Fields(int i) const { return fields_.at(size_t(i)).get(); }
  TField* FindField(const std::string& Name) const;    // case ignored
  TField* FieldByName(const std::string& Name) const;  // raises EDatabaseError

  // Moves to the record whose index fields equal Keys (as texts); false
  // leaves the position where it was.
  bool FindKey(const std::vector<std::string>& Keys);

  void Edit();  // raises on an inactive or empty set
  void Post();  // keeps the index order, stays on the posted record
  void Cancel();

  // Raised after a set opens (the form localises its labels then).
  std::function<void(TClientDataSet&)> AfterOpen;

 private:
  friend class TField;
  const Variant& Cell(int field) const;
  // The field's text of the current record, before its OnGetText.
  std::string FieldText(const TField& field) const;
  void SetCell(int field, const Variant& v);
  void Sort();
  // A key text: where it is in keyText_.
  struct TKey {
    uint32_t at = 0, size = 0;
  };
  // keys_ from rows_, in the process code page of now.
  void MakeKeys();
  void KeysCurrent();
  TKey AddKeyText(const std::string& text);
  std::string_view KeyText(TKey key) const { return std::string_view(keyText_).substr(key.at, key.size); }
  int CompareKeys(const TKey* a, const TKey* b, size_t n) const;
  void RowsChanged() { ++generation_; }

  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<std::vector<Variant>> rows_;
  // The index fields' texts of every record, in rows_ order (indexFields_
  // wide for each): made once when the set is sorted, they serve the sort,
  // FindKey, Post and the fields' texts. The texts lie one after another in
  // one block; a run of equal values shares one.
  std::vector<TKey> keys_;
  std::string keyText_;
  int keysCodePage_ = 0;
  std::vector<int> keyPos_;  // for each field, its place in the index or -1
  uint64_t generation_ = 0;  // changes whenever a record or the state does
  std::vector<Variant> editBuffer_;
  std::string indexNames_;
  std::vector<int> indexFields_;
  TState state_ = TState::dsInactive;
  int recNo_ = -1;
  bool eof_ = true, bof_ = true;
};

}  // namespace qz
