/*
 * Shared, non-virtual parts of an index: looking up a key field by name, holding a private copy of
 * the index definition, and numbering delete runs.
 */
#include "dbengine/storage/orv_base_index.h"

#include <atomic>

namespace orv {

bool GetKeyFieldInfo(const TORVFieldDefs& FieldDefs, std::string_view FieldName, TORVKeyFieldInfo& Info) {
  const int32_t no = FieldDefs.GetDefNumberByName(FieldName);
  if (no < 0) return false;
  const TORVFieldDef* f = FieldDefs.GetDef(no);
  Info.BaseFieldType = f->BaseFieldType;
  Info.MemoryDataSize = f->MemoryDataSize;
  Info.MemoryOffset = f->MemoryOffset;
  Info.FieldNo = no;
  return true;
}

void TORVIndex::HoldCopy(const TORVIndexDef& aIndexDef) {
  auto copy = std::make_unique<TORVIndexDef>();
  copy->Assign(aIndexDef);
  FIndexDef = std::move(copy);
}

void TORVIndex::CreateIndex(IORVIndexCursor*, TORVIndexDef& aIndexDef) {
  if (FIndexDef.get() != &aIndexDef) HoldCopy(aIndexDef);
}

void TORVIndex::OpenIndex(const TORVIndexDef& aIndexDef) {
  if (FIndexDef.get() != &aIndexDef) HoldCopy(aIndexDef);
}

uint64_t NewIndexDeleteRun() {
  static std::atomic<uint64_t> last{0};
  // Pre-incrementing a counter that starts at zero makes the first run 1, so no run gets the 0
  // that means no run.
  return ++last;
}

}  // namespace orv
