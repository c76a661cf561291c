/*
 * Gathers GROUP BY groups in one pass, keeping for each group a copy of its key values, its
 * aggregate states and the row that stands for it. Look-ups start in a hash map keyed by a byte
 * encoding of the keys. The first key that cannot be encoded switches the table for good to an
 * ordered set, which compares keys with the variant comparison, and the existing groups move into
 * that set. Group numbers are dense indexes into flat deques, so a group's keys and states start
 * at Group times the column or aggregate count.
 */
#include "dbengine/sql/orv_group_table.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/orv_converts.h"

namespace orv {

namespace {

// Only these types are equal exactly when their encoded bytes are, so only they may be hashed.
bool IsHashable(TORVBaseFieldType t) {
  return IsIntegerFieldType(t) || IsDateTimeFieldType(t) || t == bftLogical;
}

void Append(std::string& s, const void* p, size_t n) { s.append(static_cast<const char*>(p), n); }

}  // namespace

TORVGroupTable::TORVGroupTable(const std::vector<TORVBaseFieldType>& KeyTypes, int32_t AggregateCount)
    : FKeyTypes(KeyTypes), FAggregateCount(AggregateCount), FOrdered(Less{this}) {
  FHashed = std::all_of(FKeyTypes.begin(), FKeyTypes.end(), IsHashable);
}

// Each key becomes a marker byte (1 for NULL, 0 otherwise) followed by fixed-width value bytes, so
// a NULL never matches a value and the joined bytes stay unambiguous.
bool TORVGroupTable::Encode(const std::vector<TORVVariant*>& Keys) {
  FEncoded.clear();
  for (size_t i = 0; i < FKeyTypes.size(); ++i) {
    const TORVVariant& v = *Keys[i];
    if (v.IsNull()) {
      FEncoded.push_back('\1');
      continue;
    }
    if (v.DataType() != FKeyTypes[i]) return false;
    FEncoded.push_back('\0');
    switch (v.DataType()) {
      case bftLogical: FEncoded.push_back(v.GetDataAsBoolean() ? '\1' : '\0'); break;
      case bftDate:
      case bftTime: {
        const int32_t x = v.GetDataAsSignedInt32();
        Append(FEncoded, &x, sizeof x);
        break;
      }
      case bftDateTime: {
        // A stored date-time shorter than 8 bytes cannot be read, so the table falls back to the
        // ordered set.
        if (v.DataSize() < 8) return false;
        // Two stored forms of one moment (a time kept negative or not on 1899-12-30) are one group.
        const TORVDateTime moment = ORVDateTimeMoment(TORVDateTime::ReadFrom(static_cast<const uint8_t*>(v.pData())));
        uint8_t bytes[TORVDateTime::StoredSize];
        moment.WriteTo(bytes);
        Append(FEncoded, bytes, sizeof bytes);
        break;
      }
      default: {
        const int64_t x = v.GetDataAsSignedInt64();
        Append(FEncoded, &x, sizeof x);
        break;
      }
    }
  }
  return true;
}

void TORVGroupTable::StopHashing() {
  FHashed = false;
  FHash.clear();
  // The set's comparator reads FKeys, which Add has already filled for every existing group.
  for (size_t g = 0; g < FRows.size(); ++g) FOrdered.insert(g);
}

size_t TORVGroupTable::Add(const std::vector<TORVVariant*>& Keys) {
  const size_t group = FRows.size();
  for (size_t i = 0; i < FKeyTypes.size(); ++i) {
    FKeys.emplace_back(bftUnknown).Assign(*Keys[i], true);
    // A negative DataSize counts as zero.
    FMemoryUsed += sizeof(TORVVariant) + static_cast<size_t>(std::max(Keys[i]->DataSize(), 0));
  }
  for (int32_t a = 0; a < FAggregateCount; ++a) FStates.emplace_back();
  FRows.emplace_back();
  // The states' own values grow with MIN and MAX of texts; a fixed share stands for them.
  FMemoryUsed += static_cast<size_t>(FAggregateCount) * (sizeof(TORVAggregateState) + 16) + sizeof(TORVPageItemID) +
                 64;
  return group;
}

size_t TORVGroupTable::Find(const std::vector<TORVVariant*>& Keys, bool& Added) {
  Added = false;
  if (FHashed && !Encode(Keys)) StopHashing();
  if (FHashed) {
    const auto it = FHash.find(FEncoded);
    if (it != FHash.end()) return it->second;
    const size_t group = Add(Keys);
    FHash.emplace(FEncoded, group);
    FMemoryUsed += FEncoded.size() + 48;
    Added = true;
    return group;
  }
  // The comparator sees the keys being looked up only through kProbe and FProbe, and only during
  // this find.
  FProbe = &Keys;
  const auto it = FOrdered.find(kProbe);
  FProbe = nullptr;
  if (it != FOrdered.end()) return *it;
  const size_t group = Add(Keys);
  FOrdered.insert(group);
  FMemoryUsed += 48;
  Added = true;
  return group;
}

void TORVGroupTable::NoteRow(size_t Group, const TORVPageItemID& Row, bool Added) {
  TORVPageItemID& kept = FRows[Group];
  // A new group takes the row as it is; otherwise the later position wins, page first: (3,7)
  // replaces (3,5) but not (4,0).
  if (Added || Row.PageNo > kept.PageNo || (Row.PageNo == kept.PageNo && Row.PageItemNo > kept.PageItemNo))
    kept = Row;
}

const TORVVariant& TORVGroupTable::KeyOf(size_t Group, size_t Column) const {
  if (Group == kProbe) return *(*FProbe)[Column];
  return FKeys[Group * FKeyTypes.size() + Column];
}

int32_t TORVGroupTable::CompareGroups(size_t a, size_t b) const {
  for (size_t i = 0; i < FKeyTypes.size(); ++i) {
    switch (KeyOf(a, i).Compare(KeyOf(b, i), false, false, false)) {
      case cmprEqual:
      case cmprBothNull: continue;
      case cmprLower:
      case cmprLeftNull: return -1;  // NULL first
      default: return 1;
    }
  }
  return 0;
}

std::vector<size_t> TORVGroupTable::SortedGroups() const {
  std::vector<size_t> order;
  order.reserve(FRows.size());
  if (!FHashed) {
    order.assign(FOrdered.begin(), FOrdered.end());
    return order;
  }
  // The hash map has no order, so the group indexes are sorted with the same comparison the set
  // uses.
  for (size_t g = 0; g < FRows.size(); ++g) order.push_back(g);
  std::sort(order.begin(), order.end(), Less{this});
  return order;
}

}  // namespace orv
