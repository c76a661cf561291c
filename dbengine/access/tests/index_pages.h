#pragma once
// The pages of a table's B-trees in a database file, for the tests that damage an index at the
// byte level: the roots as the table's metadata names them (read by the engine), followed down
// through the page bytes (an index page: the 40-byte page header, then the B-tree header, then
// its entries: a key of KeyPrefixSize bytes and a reference, 6 bytes of record id in a leaf of
// a record index, a 4-byte child page number in a node).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/orv_disk_engine_blobs.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_records.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_types.h"

namespace orv::testing {

// The pages of one B-tree: its leaves and its nodes.
struct TreePages {
  std::string Name;  // the index's name, or "record page index", "BLOB page index"
  std::vector<int32_t> Leaves, Nodes;
};

// One entry of a leaf: where it lies in the file, its key's size, and its reference.
struct LeafEntry {
  size_t At;
  size_t KeySize;
  TORVPageItemID Record;  // a record index's reference
};

inline size_t PageAt(int32_t Page, size_t PageSize) { return 380 + static_cast<size_t>(Page) * PageSize; }

// The entries of the leaf Page of a record index (references of 6 bytes); empty for a page that
// is no B-tree leaf.
inline std::vector<LeafEntry> LeafEntries(const std::vector<uint8_t>& Bytes, int32_t Page, size_t PageSize) {
  std::vector<LeafEntry> entries;
  const size_t at = PageAt(Page, PageSize), data = at + 40;
  if (at + PageSize > Bytes.size() || Bytes[at + 8] != ptTableIndex || Bytes[data + btree_header::IsLeaf] == 0)
    return entries;
  const size_t key = LoadLE16(&Bytes[data + btree_header::KeyPrefixSize]);
  const size_t entry = key + TORVPageItemID::StoredSize + (Bytes[data + btree_header::HasSuffixes] ? 6 : 0);
  const size_t first = data + btree_header::Size + LoadLE16(&Bytes[data + btree_header::PagePrefixSize]);
  const size_t count = LoadLE16(&Bytes[data + btree_header::EntryCount]);
  for (size_t i = 0; i < count && first + (i + 1) * entry <= at + PageSize; ++i)
    entries.push_back({first + i * entry, key, TORVPageItemID::ReadFrom(&Bytes[first + i * entry + key])});
  return entries;
}

namespace detail {

inline void CollectTree(const std::vector<uint8_t>& Bytes, size_t PageSize, int32_t Page, TreePages& Tree,
                        std::set<int32_t>& Met) {
  const size_t at = PageAt(Page, PageSize), data = at + 40;
  if (Page < 0 || at + PageSize > Bytes.size() || !Met.insert(Page).second || Bytes[at + 8] != ptTableIndex) return;
  if (Bytes[data + btree_header::IsLeaf] != 0) {
    Tree.Leaves.push_back(Page);
    return;
  }
  Tree.Nodes.push_back(Page);
  const size_t key = LoadLE16(&Bytes[data + btree_header::KeyPrefixSize]);
  const size_t entry = key + 4 + (Bytes[data + btree_header::HasSuffixes] ? 6 : 0);
  const size_t first = data + btree_header::Size + LoadLE16(&Bytes[data + btree_header::PagePrefixSize]);
  const size_t count = LoadLE16(&Bytes[data + btree_header::EntryCount]);
  for (size_t i = 0; i < count && first + (i + 1) * entry <= at + PageSize; ++i)
    CollectTree(Bytes, PageSize, static_cast<int32_t>(LoadLE32(&Bytes[first + i * entry + key])), Tree, Met);
}

}  // namespace detail

// The B-trees of table Table of the (closed, sound) file File: its indexes in the order of its
// metadata, then its record page index and its BLOB page index (where it has one). Bytes are the
// file's bytes, PageSize its page size.
inline std::vector<TreePages> TreesOfTable(const std::string& File, const std::string& Table,
                                           const std::vector<uint8_t>& Bytes, size_t PageSize) {
  std::vector<std::pair<std::string, int32_t>> roots;
  {
    tools::TRunningEngine engine;
    TORVDatabase db(nullptr);
    db.SetDatabaseName("trees");
    db.SetDatabaseFileName(File);
    db.SetSilentMode(true);
    db.Open();
    const auto* local = dynamic_cast<const TORVLocalSession*>(db.Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    if (data) {
      TORVLockGuard<TORVDatabaseData> guard(*data);
      TORVDiskTableData table(data);
      table.FTableName = Table;
      table.LoadForInspection(SYSTEM_SESSION_ID);
      TORVBaseIndexManager& indexes = *table.FIndexManager;
      for (int32_t i = 0; i < indexes.FIndexDefs.GetCount(); ++i) {
        const TORVIndexDef& def = *indexes.FIndexDefs.GetIndexDef(i);
        if (!def.Temporary) roots.push_back({def.Name, def.RootPageNo});
      }
      roots.push_back({"record page index", table.Records().RecordPageIndex().RootPageNo()});
      roots.push_back({"BLOB page index", table.Blobs().BlobPageIndex().RootPageNo()});
    }
    db.Close();
  }
  std::vector<TreePages> trees;
  for (const auto& [name, root] : roots) {
    TreePages tree{name, {}, {}};
    std::set<int32_t> met;
    detail::CollectTree(Bytes, PageSize, root, tree, met);
    if (!tree.Leaves.empty()) trees.push_back(std::move(tree));
  }
  return trees;
}

}  // namespace orv::testing
