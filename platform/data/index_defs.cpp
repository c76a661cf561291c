/*
 * Keeps the index definitions of a table and picks an index that yields a wanted ascending order.
 * Column lists are ";"-separated texts split by SplitFieldNames, and names are compared by
 * SameText. GetIndexForFields skips an index whose options or per-column lists (descending,
 * case-insensitive) would change the order. Update fills the list once through the owning dataset
 * until the flag is cleared.
 */
#include "platform/data/index_defs.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/same_text.h"

namespace platform::data {

void TIndexDef::Assign(const TIndexDef& source) {
  name_ = source.name_;
  fields_ = source.fields_;
  desc_fields_ = source.desc_fields_;
  case_ins_fields_ = source.case_ins_fields_;
  options_ = source.options_;
}

// Example: "A; B;;C" gives A, B, C. An empty text, or one of only separators and blanks, gives an
// empty list. A trailing ";" adds nothing, because the last pass finds an empty part and stops.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= names.size()) {
    const size_t end = names.find(';', pos);
    const std::string part = TrimText(names.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (!part.empty()) out.push_back(part);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // Unnamed definitions skip the duplicate check, so any number of them may coexist.
  if (!name.empty() && IndexOf(name) >= 0) DatabaseError(FormatText("Duplicate name '%s' in TIndexDefs", {name}));
  defs_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  return defs_.back().get();
}

TIndexDef* TIndexDefs::AddIndexDef() {
  defs_.push_back(std::make_unique<TIndexDef>(std::string(), std::string(), TIndexOptions{}));
  return defs_.back().get();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameText(defs_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  const int i = IndexOf(name);
  // The error carries the dataset's name when there is one.
  if (i < 0) DatabaseError(FormatText("Index '%s' not found", {name}), dataset_ ? dataset_->Name() : "");
  return defs_[static_cast<size_t>(i)].get();
}

void TIndexDefs::Delete(int index) {
  if (index < 0 || index >= Count()) DatabaseError("List index out of bounds");
  defs_.erase(defs_.begin() + index);
}

void TIndexDefs::Clear() { defs_.clear(); }

void TIndexDefs::Assign(const TIndexDefs& source) {
  // Without this guard, Clear would destroy the source's definitions before they are copied.
  if (&source == this) return;
  Clear();
  for (const auto& d : source.defs_) AddIndexDef()->Assign(*d);
}

namespace {

// Whether the index orders Column by the option (descending, case-insensitive) that Listed
// names it for: listed there, or the option set for the whole index without a list.
bool ColumnHas(const TIndexDef& Index, TIndexOption Option, const std::string& Listed, const std::string& Column) {
  // Example: with ixDescending set and DescFields empty, every column sorts descending. With
  // DescFields "B", only B does, whatever the option says.
  const std::vector<std::string> names = SplitFieldNames(Listed);
  if (names.empty()) return Index.Options().Contains(Option);
  for (const std::string& n : names)
    if (SameText(n, Column)) return true;
  return false;
}

}  // namespace

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) const {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  TIndexDef* leading = nullptr;
  for (const auto& d : defs_) {
    if (d->Options().Contains(ixExpression)) continue;
    if (d->Options().Contains(ixCaseInsensitive) != case_insensitive) continue;
    const std::vector<std::string> cols = SplitFieldNames(d->Fields());
    // An index with fewer columns cannot lead with all the wanted ones.
    if (cols.size() < wanted.size()) continue;
    // The columns asked for order ascending, each compared with case as asked: an index that
    // sorts one of them descending, or compares a text without case where case was asked for,
    // gives another order.
    bool match = true;
    for (size_t i = 0; match && i < wanted.size(); ++i)
      match = SameText(cols[i], wanted[i]) && !ColumnHas(*d, ixDescending, d->DescFields(), cols[i]) &&
              (case_insensitive || !ColumnHas(*d, ixCaseInsensitive, d->CaseInsFields(), cols[i]));
    if (!match) continue;
    // An exact column list wins at once, even when a longer index matched earlier.
    if (cols.size() == wanted.size()) return d.get();
    // The first index that only leads with the wanted columns is kept as the fallback. Example:
    // for "A;B", given X over "A;B;C" and then Y over "A;B", Y is returned; with X alone, X is.
    if (leading == nullptr) leading = d.get();
  }
  return leading;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  TIndexDef* d = GetIndexForFields(fields, false);
  if (d == nullptr) DatabaseError(FormatText("No index for fields '%s'", {fields}), dataset_ ? dataset_->Name() : "");
  return d;
}

void TIndexDefs::Update() {
  if (updated_ || dataset_ == nullptr) return;
  dataset_->UpdateIndexDefs();
  // The flag is set only after the dataset's read returns, so a read that raises is tried again on
  // the next Update.
  updated_ = true;
}

}  // namespace platform::data
