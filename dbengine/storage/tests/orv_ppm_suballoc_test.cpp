#include "dbengine/storage/orv_ppm_suballoc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/storage/orv_ppm.h"
#include "dbengine/storage/tests/ppm_model_test_access.h"

namespace orv::ppm {
namespace {

constexpr uint32_t kMB = 1u << 20;

// Takes contexts from the top of the gap until fewer than Units units are left in it.
void NarrowGap(TPPMSubAllocator& sa, unsigned Units) {
  for (;;) {
    const TPPMAllocState s = sa.State();
    if (s.HiUnit - s.LoUnit < Units * UNIT_SIZE) return;
    ASSERT_NE(sa.AllocContext(), nullptr);
  }
}

TEST(PPMSubAllocator, HeapIsTheModelMemoryWithTheReserveHeldAtItsStart) {
  struct Case {
    uint32_t bytes;
    uint32_t hiUnit;
  };
  // 2 MB leaves 8 bytes behind the last whole unit, 3 MB none.
  for (const Case& c : {Case{2 * kMB, 2097144}, Case{3 * kMB, 3145728}}) {
    TPPMSubAllocator sa;
    ASSERT_TRUE(sa.Start(c.bytes));
    sa.Init();
    const TPPMAllocState s = sa.State();
    EXPECT_EQ(s.LoUnit, 196608u);
    EXPECT_EQ(s.HiUnit, c.hiUnit);
    EXPECT_TRUE(s.ReserveHeld);
    EXPECT_EQ(s.LiveUnits, 0u);
    EXPECT_EQ(s.FreeUnits, 0u);
    // Contexts come from the top, statistics from the bottom, cut at their class size.
    uint8_t* context = sa.AllocContext();
    EXPECT_EQ(sa.Offset(context), c.hiUnit - UNIT_SIZE);
    uint8_t* stats = sa.AllocUnits(sa.U2I(5));
    EXPECT_EQ(sa.Offset(stats), 196608u);
    EXPECT_EQ(sa.State().LoUnit, 196608u + 6 * UNIT_SIZE);
    EXPECT_EQ(sa.State().LiveUnits, 7u);
  }
  TPPMSubAllocator tooSmall;
  EXPECT_FALSE(tooSmall.Start(kReserveBytes));
}

TEST(PPMSubAllocator, ReserveGoesOntoTheLargestListTheFirstTimeTheGapHasNoRoom) {
  TPPMSubAllocator sa;
  ASSERT_TRUE(sa.Start(kMB));
  sa.Init();
  NarrowGap(sa, 2);  // one unit left
  const TPPMAllocState before = sa.State();
  ASSERT_EQ(before.HiUnit - before.LoUnit, UNIT_SIZE);

  // Two units do not fit: the reserve's 128 blocks go onto list 37 in increasing order, so the
  // block at 195,072 is the head; its low end serves the request and the 126 units left go back
  // as a 124-unit block (the largest class below) followed by 2 units.
  uint8_t* block = sa.AllocUnits(sa.U2I(2));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sa.Offset(block), 195072u);
  TPPMAllocState s = sa.State();
  EXPECT_FALSE(s.ReserveHeld);
  EXPECT_EQ(s.LoUnit, before.LoUnit);  // the one-unit gap stays
  EXPECT_EQ(s.FreeCounts[37], 127u);
  EXPECT_EQ(s.FreeCounts[36], 1u);
  EXPECT_EQ(s.FreeCounts[1], 1u);
  EXPECT_EQ(s.FreeUnits, 127u * 128 + 124 + 2);
  // The remainder sits right behind the block handed out, the small rest at the top.
  EXPECT_EQ(sa.Offset(sa.AllocUnits(sa.U2I(124))), 195072u + 2 * UNIT_SIZE);
  EXPECT_EQ(sa.Offset(sa.AllocUnits(sa.U2I(2))), 195072u + 126 * UNIT_SIZE);

  // The gap's last unit still goes to a context; after that contexts come from the lists.
  EXPECT_EQ(sa.Offset(sa.AllocContext()), before.LoUnit);
  EXPECT_EQ(sa.State().HiUnit, sa.State().LoUnit);
  uint8_t* fromList = sa.AllocContext();
  EXPECT_EQ(sa.Offset(fromList), 193536u);  // the next reserve block, split
  EXPECT_EQ(sa.State().FreeCounts[37], 126u);

  // Freed blocks keep their class and are handed out last in, first out; they are never merged.
  uint8_t* a = sa.AllocUnits(0);
  uint8_t* b = sa.AllocUnits(0);
  sa.FreeUnits(a, 1);
  sa.FreeUnits(b, 1);
  EXPECT_EQ(sa.AllocContext(), b);
  EXPECT_EQ(sa.AllocUnits(0), a);
}

TEST(PPMSubAllocator, LargestClassFailsWhenOnlyTheReserveJustReleasedCouldServeIt) {
  // The search for a larger block starts above the requested class, so the first 128-unit
  // request that does not fit the gap fails even though it has just filled list 37.
  TPPMSubAllocator sa;
  ASSERT_TRUE(sa.Start(kMB));
  sa.Init();
  NarrowGap(sa, 128);
  EXPECT_EQ(sa.AllocUnits(N_INDEXES - 1), nullptr);
  const TPPMAllocState s = sa.State();
  EXPECT_FALSE(s.ReserveHeld);
  EXPECT_EQ(s.FreeCounts[37], 128u);
  // The next request finds its own list filled.
  EXPECT_EQ(sa.Offset(sa.AllocUnits(N_INDEXES - 1)), 195072u);
}

TEST(PPMSubAllocator, ExpandTakesTheBiggerBlockBeforeGivingBackTheOldOne) {
  TPPMSubAllocator sa;
  ASSERT_TRUE(sa.Start(kMB));
  sa.Init();
  uint8_t* stats = sa.AllocUnits(sa.U2I(2));
  std::memset(stats, 0xA5, 2 * UNIT_SIZE);
  // 2 -> 3 units changes the class: a new block, the old one becomes the head of list 1.
  uint8_t* grown = sa.ExpandUnits(stats, 2);
  ASSERT_NE(grown, stats);
  EXPECT_EQ(sa.Offset(grown), sa.Offset(stats) + 2 * UNIT_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(grown, grown + 2 * UNIT_SIZE), std::vector<uint8_t>(2 * UNIT_SIZE, 0xA5));
  EXPECT_EQ(sa.State().FreeCounts[1], 1u);
  // 5 -> 6 units stays in class 4 (6 units): nothing moves.
  uint8_t* six = sa.AllocUnits(sa.U2I(5));
  EXPECT_EQ(sa.ExpandUnits(six, 5), six);
  // Shrinking 6 -> 2 units takes the free 2-unit block and gives back the 6-unit one.
  uint8_t* shrunk = sa.ShrinkUnits(six, 6, 2);
  EXPECT_EQ(shrunk, stats);
  EXPECT_EQ(sa.State().FreeCounts[1], 0u);
  EXPECT_EQ(sa.State().FreeCounts[4], 1u);
}

// The published coder's trace of its sub-allocator while it codes lcg300k, one line per symbol
// up to its first restart (tests/data/ppmd/trace/README.md).
std::vector<std::string> ReadTrace(const std::string& name) {
  std::vector<std::string> lines;
  gzFile f = gzopen((std::string(QUIRVEL_TEST_DATA) + "/ppmd/trace/" + name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  if (!f) return lines;
  char buf[4096];
  while (gzgets(f, buf, sizeof buf)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  gzclose(f);
  return lines;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<uint8_t> Lcg300k() {
  std::vector<uint8_t> b(300000);
  uint32_t x = 2;
  for (auto& c : b) {
    x = (1103515245u * x + 12345u) & 0x7FFFFFFFu;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

TEST(PPMSubAllocator, StateFollowsThePublishedCoderUpToItsFirstRestart) {
  const std::vector<uint8_t> in = Lcg300k();
  for (int mode : {1, 2}) {
    const std::string file = "lcg300k.m" + std::to_string(mode) + ".state.tsv.gz";
    SCOPED_TRACE(file);
    const std::vector<std::string> published = ReadTrace(file);
    ASSERT_GT(published.size(), 2u);
    const std::vector<std::string> columns = SplitTabs(published[0]);

    TPPMModel model;
    ASSERT_TRUE(model.Start(static_cast<unsigned>(PPM_MO[static_cast<size_t>(mode)]),
                            static_cast<unsigned>(PPM_SA[static_cast<size_t>(mode)])));
    std::vector<std::string> ours = {published[0]};
    RestartLog restarts(model, &ours);
    ours.push_back(TPPMModelTestAccess::StateLine(model, -1, "init"));
    std::vector<uint8_t> out(in.size() + in.size() / 20 + 50);
    TPPMRangeEncoder rc(out.data(), out.size());
    for (size_t k = 0; k < in.size() && restarts.at.empty(); ++k) {
      restarts.k = static_cast<long>(k);
      TPPMModelTestAccess::EncodeSymbol(model, rc, in[k]);
      ASSERT_TRUE(rc.Ok());
      if (restarts.at.empty()) ours.push_back(TPPMModelTestAccess::StateLine(model, static_cast<long>(k), "done"));
    }

    // The first differing line, named by k and column.
    for (size_t i = 0; i < std::min(ours.size(), published.size()); ++i) {
      if (ours[i] == published[i]) continue;
      const std::vector<std::string> a = SplitTabs(ours[i]), b = SplitTabs(published[i]);
      size_t col = 0;
      while (col < a.size() && col < b.size() && a[col] == b[col]) ++col;
      ADD_FAILURE() << "line " << i + 1 << " (k = " << (b.empty() ? "?" : b[0]) << "): column "
                    << (col < columns.size() ? columns[col] : "?") << " is " << (col < a.size() ? a[col] : "missing")
                    << ", published " << (col < b.size() ? b[col] : "missing");
      break;
    }
    EXPECT_EQ(ours.size(), published.size());
  }
}

}  // namespace
}  // namespace orv::ppm
