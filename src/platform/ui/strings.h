// String lists: lines with an object each, name=value access, text and
// comma text, sorting and change events.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/persistent.h"

namespace qz {

class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
  QZ_CLASS(TStrings)
 public:
  virtual int Count() const = 0;
  // Index errors raise EStringListError ("List index out of bounds (5)").
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s) = 0;
  virtual TObject* GetObject(int index) const = 0;
  virtual void PutObject(int index, TObject* obj) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::string operator[](int index) const { return Get(index); }
  std::string Strings(int index) const { return Get(index); }
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* obj);
  void InsertObject(int index, const std::string& s, TObject* obj);
  void AddStrings(const TStrings& other);
  virtual int IndexOf(const std::string& s) const;  // case-insensitive
  int IndexOfObject(const TObject* obj) const;
  void Exchange(int a, int b);
  void Move(int from, int to);

  // name=value lines.
  std::string Names(int index) const;
  int IndexOfName(const std::string& name) const;  // case-insensitive
  std::string Values(const std::string& name) const;
  // An empty value removes the line; a new name appends one.
  void SetValue(const std::string& name, const std::string& value);
  std::string ValueFromIndex(int index) const;

  // Lines joined, each ended by "\r\n"; setting splits at "\r\n", "\n" or "\r".
  std::string Text() const;
  void SetText(const std::string& text);
  // Comma-separated, quoting items with blanks, commas or quotes.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void Assign(const TPersistent* source) override;
  bool Equals(const TStrings& other) const;
  std::vector<std::string> ToVector() const;

 protected:
  virtual void SetUpdateState(bool updating) {}

 private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
  QZ_CLASS(TStringList)
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);

  int Count() const override { return int(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::string& s) override;
  int IndexOf(const std::string& s) const override;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool on);
  // Binary search of a sorted list: true when found; index = where it is or
  // would be inserted.
  bool Find(const std::string& s, int& index) const;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  int Compare(const std::string& a, const std::string& b) const;
  void Changing();
  void Changed();
  void CheckIndex(int index, bool allowEnd = false) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace qz
