#pragma once
// The groups of a GROUP BY gathered in one pass over the input: one entry per distinct
// combination of the group values, with the state of every aggregate for that group and the
// input row that stands for the group. Groups are told apart exactly as the grouping operator
// tells neighbouring rows apart when it reads its input in group order (TORVVariant::Compare,
// case-sensitive, NULL equal to NULL), and come out in that order (NULL first).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/sql/orv_expressions_aggregates.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_variant.h"

namespace orv {

class TORVGroupTable {
 public:
  // KeyTypes: the base type of every group column; AggregateCount: the aggregates per group.
  TORVGroupTable(const std::vector<TORVBaseFieldType>& KeyTypes, int32_t AggregateCount);
  TORVGroupTable(const TORVGroupTable&) = delete;
  TORVGroupTable& operator=(const TORVGroupTable&) = delete;

  // The group whose values equal Keys (one per group column), added when there is none yet;
  // Added tells which. The values are copied when a group is added.
  size_t Find(const std::vector<TORVVariant*>& Keys, bool& Added);

  size_t Count() const { return FRows.size(); }
  TORVAggregateState& State(size_t Group, int32_t Aggregate) {
    return FStates[Group * static_cast<size_t>(FAggregateCount) + static_cast<size_t>(Aggregate)];
  }
  const TORVVariant& Key(size_t Group, int32_t Column) const {
    return FKeys[Group * FKeyTypes.size() + static_cast<size_t>(Column)];
  }
  // The input row that stands for the group: the last of its rows in the order of their
  // positions, the row an ordered reading of the input leaves the group on.
  void NoteRow(size_t Group, const TORVPageItemID& Row, bool Added);
  const TORVPageItemID& Row(size_t Group) const { return FRows[Group]; }

  // The groups in ascending order of their values.
  std::vector<size_t> SortedGroups() const;

  // An estimate of the memory the groups hold, in bytes.
  size_t MemoryUsed() const { return FMemoryUsed; }

  // Whether the group values are held in a hash table (whole numbers, dates, times, Booleans:
  // equal exactly when their values are) or in an ordered set (texts, floating-point values and
  // others, whose comparison may call different bytes equal; also after a value of another
  // type than its column's came).
  bool Hashed() const { return FHashed; }

 private:
  // -1, 0, 1 for the groups' values; Group == kProbe stands for the values being looked up.
  int32_t CompareGroups(size_t a, size_t b) const;
  const TORVVariant& KeyOf(size_t Group, size_t Column) const;
  size_t Add(const std::vector<TORVVariant*>& Keys);
  // False when a value is not of its column's hashable type.
  bool Encode(const std::vector<TORVVariant*>& Keys);
  // From now on every look-up goes through the ordered set.
  void StopHashing();

  static constexpr size_t kProbe = static_cast<size_t>(-1);

  struct Less {
    const TORVGroupTable* Table;
    bool operator()(size_t a, size_t b) const { return Table->CompareGroups(a, b) < 0; }
  };

  std::vector<TORVBaseFieldType> FKeyTypes;
  int32_t FAggregateCount;
  bool FHashed;
  std::deque<TORVVariant> FKeys;
  std::deque<TORVAggregateState> FStates;
  std::vector<TORVPageItemID> FRows;
  std::unordered_map<std::string, size_t> FHash;
  std::set<size_t, Less> FOrdered;
  std::string FEncoded;
  const std::vector<TORVVariant*>* FProbe = nullptr;
  size_t FMemoryUsed = 0;
};

}  // namespace orv
