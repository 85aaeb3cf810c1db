/*
 * Implements the generic string-list operations on top of a few virtual primitives (Count, Get,
 * Put, GetObject, PutObject, Insert, Delete, Clear), and a vector-backed TStringList that supplies
 * them. Add, Move, Exchange, the name=value lookups and the line and comma text formats all go
 * through those primitives. BeginUpdate and EndUpdate nest through a counter and call
 * SetUpdateState only on the outermost pair. TStringList uses that counter to hold back its
 * per-item OnChanging and OnChange while a batch runs, raising them once at the batch's start and
 * end instead. A sorted TStringList keeps its order through the binary search in Find and rejects
 * positional Put and Insert.
 */
#include "platform/ui/strings.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/textutil.h"

namespace qz {

QZ_IMPLEMENT_CLASS(TStrings, TPersistent, nullptr)
QZ_IMPLEMENT_CLASS(TStringList, TStrings, nullptr)

// ---- TStrings --------------------------------------------------------------

int TStrings::Add(const std::string& s) {
  int i = Count();
  Insert(i, s);
  return i;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
  // Add may place the string somewhere other than the end (a sorted TStringList), so the object
  // goes to the index Add returns.
  int i = Add(s);
  PutObject(i, obj);
  return i;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  // The update bracket makes a TStringList raise its change events once for the whole copy rather
  // than once per item.
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
  EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareText(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

void TStrings::Exchange(int a, int b) {
  // Both pairs are read before any write, because the first Put overwrites slot a.
  std::string sa = Get(a), sb = Get(b);
  TObject *oa = GetObject(a), *ob = GetObject(b);
  BeginUpdate();
  Put(a, sb);
  PutObject(a, ob);
  Put(b, sa);
  PutObject(b, oa);
  EndUpdate();
}

void TStrings::Move(int from, int to) {
  if (from == to) return;
  std::string s = Get(from);
  TObject* o = GetObject(from);
  BeginUpdate();
  // After the Delete, later items shift down, so `to` indexes the shortened list: Move(0, 2) on
  // a,b,c gives b,c,a.
  Delete(from);
  InsertObject(to, s, o);
  EndUpdate();
}

std::string TStrings::Names(int index) const {
  std::string s = Get(index);
  // Only the first '=' splits, so "a=b=c" has the name "a" and the value "b=c".
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    size_t eq = s.find('=');
    if (eq != std::string::npos && CompareText(s.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  // An empty value removes the entry instead of storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0)
    Add(name + "=" + value);
  else
    Put(i, name + "=" + value);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string s = Get(index);
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    // Every line, the last included, ends in CRLF, so ["a"] gives "a\r\n" and an empty list gives
    // "".
    out += "\r\n";
  }
  return out;
}

void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  Clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find_first_of("\r\n", pos);
    if (e == std::string::npos) {
      Add(text.substr(pos));
      break;
    }
    Add(text.substr(pos, e - pos));
    pos = e + 1;
    // CR, LF and CRLF each end one line: "a\n\nb" gives a, "", b, while a single trailing
    // terminator adds no empty line.
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    // An empty string is quoted too, so it survives as "" rather than vanishing; embedded quotes
    // are doubled, so x"y becomes "x""y".
    bool quote = s.empty() || s.find_first_of(" ,\"\t") != std::string::npos;
    if (i) out += ',';
    if (quote) {
      out += '"';
      for (char c : s) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += s;
    }
  }
  return out;
}

void TStrings::SetCommaText(const std::string& text) {
  BeginUpdate();
  Clear();
  size_t i = 0, n = text.size();
  // Any byte up to and including the space character counts as a blank.
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    Add(item);
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      skipBlanks();
      // A trailing comma yields a final empty item: "a," gives a and "", and ",a" gives "" and a.
      if (i >= n) Add("");
    }
  }
  EndUpdate();
}

void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // An EndUpdate with no matching BeginUpdate is ignored, not allowed to go negative.
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* source) {
  if (auto* s = dynamic_cast<const TStrings*>(source)) {
    // Without this return, Clear would empty the source before AddStrings could copy it.
    if (s == this) return;
    BeginUpdate();
    Clear();
    AddStrings(*s);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

// Only the strings are compared, byte for byte; attached objects are ignored.
bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> v;
  v.reserve(size_t(std::max(0, Count())));
  for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
  return v;
}

// ---- TStringList -----------------------------------------------------------

TStringList::TStringList(std::initializer_list<std::string> lines) {
  for (const auto& s : lines) items_.push_back({s, nullptr});
}

void TStringList::CheckIndex(int index, bool allowEnd) const {
  // allowEnd lets index equal the size, the one valid slot for an insertion at the end.
  if (index < 0 || index > int(items_.size()) || (!allowEnd && index == int(items_.size())))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[size_t(index)].s;
}

void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index);
  Changing();
  items_[size_t(index)].s = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[size_t(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  Changing();
  items_[size_t(index)].obj = obj;
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index, true);
  Changing();
  items_.insert(items_.begin() + index, Item{s, nullptr});
  Changed();
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) {
    int i = Count();
    Insert(i, s);
    return i;
  }
  int index;
  // Find leaves index at the insertion point that keeps the order; with dupAccept a duplicate is
  // inserted at that point.
  if (Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  Changing();
  items_.insert(items_.begin() + index, Item{s, nullptr});
  Changed();
  return index;
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::Compare(const std::string& a, const std::string& b) const {
  // The case-sensitive path reduces the byte-wise std::string comparison to -1, 0 or 1.
  return caseSensitive_ ? a.compare(b) < 0 ? -1 : (a == b ? 0 : 1) : CompareText(a, b);
}

int TStringList::IndexOf(const std::string& s) const {
  if (sorted_) {
    int i;
    return Find(s, i) ? i : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (Compare(items_[i].s, s) == 0) return int(i);
  return -1;
}

bool TStringList::Find(const std::string& s, int& index) const {
  // Binary search; with [a, c, e] and "d": mid 1 (c < d) sets lo to 2, mid 2 (e > d) sets hi to 1,
  // so index is 2 and the result is false.
  int lo = 0, hi = int(items_.size()) - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(items_[size_t(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept the search stops at the first match it hits; with dupAccept it keeps
        // going left, to the first equal item.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Turning sorting off keeps the current order; turning it on sorts first.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool on) {
  if (on == caseSensitive_) return;
  caseSensitive_ = on;
  // A sorted list's order depends on the comparison, so it must be re-sorted under the new rule.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  CustomSort([](const TStringList& l, int a, int b) {
    return l.Compare(l.items_[size_t(a)].s, l.items_[size_t(b)].s);
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Lists of fewer than two items are left untouched and raise no change events.
  if (items_.size() < 2) return;
  Changing();
  // Sort an index permutation so the compare function sees the list as is.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // stable_sort keeps equal items in their current relative order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[size_t(i)]);
  items_.swap(sorted);
  Changed();
}

void TStringList::Changing() {
  // During an update these are held back; SetUpdateState raises the pair once for the whole batch
  // instead.
  if (UpdateCount() == 0) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0) OnChange(this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    OnChanging(this);
  else
    OnChange(this);
}

}  // namespace qz
