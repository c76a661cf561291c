#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/orv_btree_page_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/tests/failure_checks.h"
#include "dbengine/storage/tests/page_store_double.h"

namespace orv {
namespace {

using testing::PageStoreDouble;

std::vector<std::pair<int32_t, int32_t>> Entries(TORVBTreePageIndex& index) {
  std::vector<std::pair<int32_t, int32_t>> out;
  TORVKeyPath p;
  for (bool ok = index.GetFirstPosition(1, p); ok; ok = index.GetNextPosition(1, p))
    out.push_back({index.GetPageNo(1, p), index.GetPageValue(1, p)});
  return out;
}

TEST(TORVBTreePageIndex, StoredBytes) {
  PageStoreDouble pages(4096, 40);
  TORVBTreeRecordPageIndex index(&pages);
  index.FMaxRecordsOnPage = 10;
  index.CreateIndex(1);
  index.AddRecord(1, 9, 3);
  index.AddRecord(1, 7, 2);
  pages.ApplyChanges(1);
  const std::vector<uint8_t>& page = pages.store.at(index.RootPageNo());
  // struct.pack('<BBiiBBHHH', 1, 1, -1, -1, 1, 0, 4, 2, 0) + struct.pack('<iH', 7, 2)
  //   + struct.pack('<iH', 9, 3)
  const std::vector<uint8_t> expected = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 2, 0, 0, 0,
                                         7, 0, 0, 0, 2, 0, 9, 0, 0, 0, 3, 0};
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 40, page.begin() + 40 + 30), expected);
}

TEST(TORVBTreeRecordPageIndex, CountsAndRecordNumbers) {
  PageStoreDouble pages(4096, 40);
  TORVBTreeRecordPageIndex index(&pages);
  index.FMaxRecordsOnPage = 5;
  int32_t page = 0;
  ExpectCode(20118, [&] { index.AddRecord(1, 7, 1); });
  ExpectCode(20115, [&] { TORVKeyPath p; index.GetFirstPosition(1, p); });
  index.CreateIndex(1);
  EXPECT_FALSE(index.FindPageForNewRecord(1, page));
  EXPECT_FALSE(index.GetFirstRecordPage(1, page));
  index.Validate(1, 0);
  index.AddRecord(1, 7, 2);
  index.AddRecord(1, 9, 3);
  EXPECT_EQ(Entries(index), (std::vector<std::pair<int32_t, int32_t>>{{7, 2}, {9, 3}}));
  int32_t on_page = 0;
  index.GetRecordByRecNo(1, 2, page, on_page);
  EXPECT_EQ(page, 9);
  EXPECT_EQ(on_page, 0);
  int64_t recno = 0;
  index.GetRecNoByRecord(1, 9, 1, recno);
  EXPECT_EQ(recno, 3);
  ExpectCode(20113, [&] { index.GetRecordByRecNo(1, 5, page, on_page); },
             "Cannot set RecNo greater than RecordCount - Native error: 20113");
  ExpectCode(20114, [&] { index.GetRecNoByRecord(1, 8, 0, recno); });
  index.Validate(1, 5);
  ExpectCode(20292, [&] { index.Validate(1, 4); },
             "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=5, "
             "MostUpdated.RecordCount=4 - Native error: 20292");
  // Room: the last page first.
  EXPECT_TRUE(index.FindPageForNewRecord(1, page));
  EXPECT_EQ(page, 9);
  index.AddRecord(1, 9, 2);  // one place left: fits
  ExpectCode(20106, [&] { index.AddRecord(1, 9, 1); }, "Cannot add data item to page. Page is full - Native error: 20106");
  EXPECT_TRUE(index.FindPageForNewRecord(1, page));
  EXPECT_EQ(page, 7);
  int32_t next = 0;
  EXPECT_TRUE(index.GetNextRecordPage(1, 7, next));
  EXPECT_EQ(next, 9);
  EXPECT_FALSE(index.GetNextRecordPage(1, 9, next));
  EXPECT_FALSE(index.GetPriorRecordPage(1, 7, next));
  ExpectCode(20104, [&] { index.GetNextRecordPage(1, 8, next); });
  ExpectCode(20105, [&] { index.GetPriorRecordPage(1, 8, next); });
  EXPECT_TRUE(index.GetLastRecordPage(1, page));
  EXPECT_EQ(page, 9);
  index.DeleteRecord(1, 7, 0);  // a count of 0 removes the entry
  EXPECT_EQ(Entries(index), (std::vector<std::pair<int32_t, int32_t>>{{9, 5}}));
  ExpectCode(20111, [&] { index.DeleteRecord(1, 7, 0); });
  index.DeleteRecord(1, 9, 4);
  EXPECT_EQ(Entries(index), (std::vector<std::pair<int32_t, int32_t>>{{9, 4}}));
  ExpectCode(20107, [&] { TORVKeyPath empty; index.GetPageValue(1, empty); });
  ExpectCode(20099, [&] { TORVKeyPath empty; index.GetNextPosition(1, empty); });
  index.EmptyIndex(1);
  EXPECT_TRUE(Entries(index).empty());
  index.DropIndex(1);
  EXPECT_EQ(index.RootPageNo(), -1);
  pages.ApplyChanges(1);
  EXPECT_EQ(pages.AllocatedCount(), 0u);
}

TEST(TORVBTreeBlobPageIndex, AllocatedSpace) {
  PageStoreDouble pages(4096, 40);  // 4056 bytes of page data
  TORVBTreeBlobPageIndex index(&pages);
  index.CreateIndex(1);
  int32_t page = 0;
  index.AddBlob(1, 4050, 3);  // a new page enters without a test
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(1, 3), 4050);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(1, 4), -1);
  EXPECT_FALSE(index.FindPageForNewBlob(1, 4, page));  // 4050 + 4 = 4054, not below 4054
  EXPECT_TRUE(index.FindPageForNewBlob(1, 3, page));
  EXPECT_EQ(page, 3);
  ExpectCode(20106, [&] { index.AddBlob(1, 4, 3); });
  index.DeleteBlob(1, 50, 3);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(1, 3), 4000);
  index.DeleteBlob(1, 4000, 3);  // down to 0: the entry goes
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(1, 3), -1);
  index.AddBlob(1, 0, 5);
  ExpectCode(20112, [&] { index.DeleteBlob(1, 1, 5); }, "Index error: page is empty - Native error: 20112");
  ExpectCode(20110, [&] {
    TORVBTreeBlobPageIndex none(&pages);
    none.DeleteBlob(1, 1, 5);
  });
}

// On 4096-byte pages with the 40-byte page header a leaf holds exactly 673 entries
// (673 x 6 + 18 = 4056). A leaf that empties between two exactly full neighbours must
// still leave the tree.
TEST(TORVBTreePageIndex, AnEmptyPageBetweenFullNeighboursIsRemoved) {
  PageStoreDouble pages(4096, 40);
  TORVBTreeRecordPageIndex index(&pages);
  index.FMaxRecordsOnPage = 1000;
  index.CreateIndex(1);
  // Ascending inserts leave every leaf but the last one full: 673 entries each.
  for (int32_t i = 0; i < 2100; ++i) index.AddRecord(1, i * 1000, 1);
  auto leaves = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;  // (page, entry count)
    TORVKeyPath p;
    index.GetFirstPosition(1, p);
    for (int32_t no = p.Last().PageNo; no != -1;) {
      TORVBTreePageRef leaf = index.GetIndexPage(1, no);
      out.push_back({no, leaf->GetEntryCount()});
      no = leaf->GetRightPageNo();
    }
    return out;
  };
  auto full = leaves();
  ASSERT_GE(full.size(), 4u);
  ASSERT_EQ(full[0].second, 673);
  ASSERT_EQ(full[1].second, 673);
  ASSERT_EQ(full[2].second, 673);
  // Empty the middle leaf entry by entry.
  const int32_t middle = full[1].first;
  std::vector<int32_t> keys;
  {
    TORVBTreePageRef leaf = index.GetIndexPage(1, middle);
    for (int32_t e = 0; e < leaf->GetEntryCount(); ++e) keys.push_back(static_cast<int32_t>(LoadLE32(leaf->GetPKey(e))));
  }
  for (int32_t k : keys) index.DeleteRecord(1, k, 0);
  const auto after = leaves();
  EXPECT_EQ(after.size(), full.size() - 1);
  for (const auto& [no, count] : after) EXPECT_GT(count, 0) << "empty leaf " << no;
  // Walks in both directions see every remaining page, none of the deleted ones.
  std::vector<int32_t> forward;
  int32_t page = 0;
  for (bool ok = index.GetFirstRecordPage(1, page); ok; ok = index.GetNextRecordPage(1, page, page)) forward.push_back(page);
  size_t total = 0;
  for (const auto& [no, count] : full) total += static_cast<size_t>(count);
  EXPECT_EQ(forward.size(), total - keys.size());
  for (int32_t k : keys) EXPECT_FALSE(std::binary_search(forward.begin(), forward.end(), k));
  std::vector<int32_t> backward;
  for (bool ok = index.GetLastRecordPage(1, page); ok; ok = index.GetPriorRecordPage(1, page, page)) backward.push_back(page);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  index.CheckIntegrity(1);
  index.Validate(1, static_cast<int32_t>(forward.size()));
  pages.ApplyChanges(1);
  EXPECT_FALSE(pages.IsAllocated(middle));
}

TEST(TORVBTreePageIndex, RandomPagesMatchAMap) {
  PageStoreDouble pages(256, 0);
  TORVBTreeRecordPageIndex index(&pages);
  index.FMaxRecordsOnPage = 50;
  index.CreateIndex(1);
  std::map<int32_t, int32_t> model;
  std::mt19937 rng(17);
  for (int op = 0; op < 20000; ++op) {
    const int32_t no = static_cast<int32_t>(rng() % 3000);
    auto it = model.find(no);
    if (it == model.end() || rng() % 3) {
      const int32_t add = 1 + static_cast<int32_t>(rng() % 3);
      if (it != model.end() && it->second >= 50) continue;
      if (it != model.end() && it->second + add > 50) continue;
      index.AddRecord(1, no, add);
      model[no] += add;
    } else {
      const int32_t now = static_cast<int32_t>(rng() % static_cast<unsigned>(it->second));
      index.DeleteRecord(1, no, now);
      if (now == 0)
        model.erase(it);
      else
        it->second = now;
    }
    if (op % 2000 == 1999) {
      std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
      ASSERT_EQ(Entries(index), expected);
      index.CheckIntegrity(1);
      // Record numbers for a sample of pages (each lookup walks the leaf level).
      int64_t total = 0;
      int sample = 0;
      for (const auto& [p, c] : model) {
        if (sample++ % 97 == 0) {
          int64_t recno = 0;
          index.GetRecNoByRecord(1, p, 0, recno);
          ASSERT_EQ(recno, total);
          int32_t page = 0, on_page = 0;
          index.GetRecordByRecNo(1, total + c - 1, page, on_page);
          ASSERT_EQ(page, p);
          ASSERT_EQ(on_page, c - 1);
        }
        total += c;
      }
      index.Validate(1, static_cast<int32_t>(total));
      pages.ApplyChanges(1);
    }
  }
}

// A raw index page of PageSize bytes: the 18-byte header, then one entry per item of Children,
// of a 4-byte key (FirstKey, FirstKey + 100, ...) and the child's 4-byte page number (nodes) or
// the 2-byte value 1 (leaves, whose Children only count their entries).
std::vector<uint8_t> RawIndexPage(uint16_t PageSize, bool Root, bool Leaf, int32_t Left, int32_t Right,
                                  const std::vector<int32_t>& Children, int32_t FirstKey = 0) {
  std::vector<uint8_t> b(PageSize, 0);
  b[btree_header::IsRoot] = Root;
  b[btree_header::IsLeaf] = Leaf;
  StoreLE32(b.data() + btree_header::LeftPageNo, static_cast<uint32_t>(Left));
  StoreLE32(b.data() + btree_header::RightPageNo, static_cast<uint32_t>(Right));
  b[btree_header::HasKeys] = 1;
  StoreLE16(b.data() + btree_header::KeyPrefixSize, 4);
  StoreLE16(b.data() + btree_header::EntryCount, static_cast<uint16_t>(Children.size()));
  for (size_t i = 0; i < Children.size(); ++i) {
    uint8_t* e = b.data() + btree_header::Size + i * (Leaf ? 6 : 8);
    StoreLE32(e, static_cast<uint32_t>(FirstKey + 100 * static_cast<int32_t>(i)));
    if (Leaf)
      StoreLE16(e + 4, 1);
    else
      StoreLE32(e + 4, static_cast<uint32_t>(Children[i]));
  }
  return b;
}

// Damaged links read from a file: node entries that name one child many times (a shared
// subtree, which a walk would enter exponentially often) or a cycle through different levels.
// Every walk keeps the pages it entered and ends at once with the damaged-index error.
TEST(TORVBTreePageIndex, DamagedLinksEndEveryWalkPromptly) {
  constexpr uint16_t kPageSize = 128;
  const auto page = [&](bool root, bool leaf, int32_t left, int32_t right, const std::vector<int32_t>& children) {
    return RawIndexPage(kPageSize, root, leaf, left, right, children);
  };
  const auto started = std::chrono::steady_clock::now();
  {
    // 25 levels of nodes whose 8 entries all name the next level (8^25 paths), each page
    // linked to itself so that the neighbour checks pass; at the bottom an empty leaf.
    PageStoreDouble pages(kPageSize, 0);
    for (int32_t level = 0; level < 25; ++level)
      pages.store[level] = page(level == 0, false, level, level, std::vector<int32_t>(8, level + 1));
    pages.store[25] = page(false, true, 25, 25, {});
    TORVBTreeRecordPageIndex index(&pages);
    index.OpenIndex(0);
    ExpectCode(20032, [&] { index.CheckIntegrity(1); });
    TORVBTreePageRef root = index.GetIndexPage(1, 0);
    TORVKeyPath path;
    ExpectCode(20307, [&] { root->FindByCondition(1, true, nullptr, scNone, path); });
    path.Clear();
    uint8_t key[4] = {100, 0, 0, 0};  // equal to a separator: two children to search
    ExpectCode(20307, [&] { root->FindEntry(1, key, nullptr, path); });
    ExpectCode(20307, [&] { root->FreeAllPages(1, true); });
    EXPECT_EQ(std::count(pages.removed.begin(), pages.removed.end(), 25), 0);  // nothing given back twice
  }
  {
    // A cycle: the root's second child names the root again, one level down.
    PageStoreDouble pages(kPageSize, 0);
    pages.store[0] = page(true, false, -1, -1, {1, 2});
    pages.store[1] = page(false, true, -1, 2, {1});
    pages.store[2] = page(false, false, 1, -1, {0});
    TORVBTreeRecordPageIndex index(&pages);
    index.OpenIndex(0);
    TORVBTreePageRef root = index.GetIndexPage(1, 0);
    ExpectCode(20307, [&] { root->FreeAllPages(1, false); });
    TORVKeyPath path;
    ExpectCode(20307, [&] { root->GetLastPosition(1, path); });
    path.Clear();
    ExpectCode(20307, [&] { root->FindByCondition(1, false, nullptr, scNone, path); });
    ExpectCode(20032, [&] { index.CheckIntegrity(1); });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, kHangGuard);
}

// Sibling links that lead back to pages met: a tree of Depth levels of nodes with 8 entries
// each over one leaf, every page linked to itself. A descent finds the leaf once; a walk along
// the leaves comes back to it after its last entry, and went on through every path of the
// nodes (8 ^ Depth leaves) before it ended. Page numbers stand in the index in ascending order,
// once each: a walk over the entries (the check that opens a table, record numbers both ways)
// stops with the damage error at the first step that does not move on. With an empty leaf
// beside the first, the step over empty leaves meets it again and stops the same way. (Before,
// the walks ended after 8 ^ Depth steps with a wrong answer: a sum of many times the entries, or
// of none.)
TEST(TORVBTreePageIndex, WalksThatComeBackToAPageStop) {
  constexpr uint16_t kPageSize = 128;
  constexpr int32_t kDepth = 6;
  for (const bool empty_beside : {false, true}) {
    SCOPED_TRACE(empty_beside ? "an empty leaf beside" : "one leaf");
    PageStoreDouble pages(kPageSize, 0);
    for (int32_t level = 0; level < kDepth; ++level)
      pages.store[level] = RawIndexPage(kPageSize, level == 0, false, level, level, std::vector<int32_t>(8, level + 1));
    // The leaf's 8 entries; beside it, an empty leaf linked to itself.
    pages.store[kDepth] =
        RawIndexPage(kPageSize, false, true, kDepth, empty_beside ? kDepth + 1 : kDepth, std::vector<int32_t>(8));
    if (empty_beside) pages.store[kDepth + 1] = RawIndexPage(kPageSize, false, true, kDepth + 1, kDepth + 1, {});
    TORVBTreeRecordPageIndex index(&pages);
    index.FMaxRecordsOnPage = 10;
    index.OpenIndex(0);
    const auto expect_damage = [&](const char* What, const std::function<void()>& Walk) {
      SCOPED_TRACE(What);
      ExpectCode(20307, Walk);
    };
    expect_damage("Validate", [&] { index.Validate(1, 8); });
    expect_damage("GetRecordByRecNo", [&] {
      int32_t page_no = 0, on_page = 0;
      index.GetRecordByRecNo(1, 1000, page_no, on_page);
    });
    if (!empty_beside) {
      expect_damage("GetRecNoByRecord", [&] {
        int64_t recno = 0;
        index.GetRecNoByRecord(1, 700, 0, recno);
      });
    }
  }
}


// A tree of three levels: root 0 over nodes 1 and 2, node 1 over leaves 3 and 4, node 2 over
// leaves 5 and 6, each level linked from left to right. The integrity check holds every link
// against the page the tree puts beside it on its level, also where that page has another
// parent: the right link of leaf 4, the last under node 1, must name leaf 5, the first under node
// 2 (a link that led back to leaf 3 passed the check, which held a child only against its
// siblings, while every walk along the leaves read leaves 3 and 4 twice); the left link of leaf
// 5 must name leaf 4; the outermost leaves have no neighbour.
TEST(TORVBTreePageIndex, TheIntegrityCheckFollowsTheLinksOfOuterChildren) {
  constexpr uint16_t kPageSize = 128;
  struct Case {
    const char* what;
    int32_t leaf;
    bool right;
    int32_t link;
    int32_t code, page, entry;  // code 0: sound
  };
  const Case cases[] = {
      {"sound", 3, false, -1, 0, 0, 0},
      {"last under node 1 leads back", 4, true, 3, 20034, 1, 1},
      {"last under node 1 leads nowhere", 4, true, -1, 20034, 1, 1},
      {"first under node 2 leads back past its neighbour", 5, false, 3, 20033, 2, 0},
      {"the first leaf has a left neighbour", 3, false, 6, 20033, 1, 0},
      {"the last leaf has a right neighbour", 6, true, 3, 20034, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageStoreDouble pages(kPageSize, 0);
    pages.store[0] = RawIndexPage(kPageSize, true, false, -1, -1, {1, 2}, 300);
    pages.store[1] = RawIndexPage(kPageSize, false, false, -1, 2, {3, 4}, 100);
    pages.store[2] = RawIndexPage(kPageSize, false, false, 1, -1, {5, 6}, 500);
    for (int32_t leaf = 3; leaf <= 6; ++leaf)
      pages.store[leaf] = RawIndexPage(kPageSize, false, true, leaf == 3 ? -1 : leaf - 1, leaf == 6 ? -1 : leaf + 1,
                                       {1, 1}, 200 * (leaf - 3));
    StoreLE32(pages.store[c.leaf].data() + (c.right ? btree_header::RightPageNo : btree_header::LeftPageNo),
              static_cast<uint32_t>(c.link));
    TORVBTreeRecordPageIndex index(&pages);
    index.FMaxRecordsOnPage = 10;
    index.OpenIndex(0);
    if (c.code == 0) {
      index.CheckIntegrity(1);
      EXPECT_EQ(Entries(index).size(), 8u);
    } else {
      const std::string text = "Index integrity error. Invlaid leaf link. PageNo=" + std::to_string(c.page) +
                               " EntryNo=" + std::to_string(c.entry) + " - Native error: " + std::to_string(c.code);
      ExpectCode(c.code, [&] { index.CheckIntegrity(1); }, text.c_str());
    }
  }
}

}  // namespace
}  // namespace orv
