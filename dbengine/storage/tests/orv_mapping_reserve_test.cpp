// The mapping reserve: a mapping given back serves the next request it fits (with the pages and
// bytes it had), never more than the bound is kept, what does not fit the bound goes back to the
// system at once, and everything kept goes with the reserve.
#include "dbengine/storage/orv_mapping_reserve.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace orv {
namespace {

const size_t kReservePage = TORVMappingReserve::PageSize();

// Whether the range is mapped in this process (mincore refuses a range that is not).
bool IsReserveMapping(void* Mapping, size_t Length) {
  std::vector<unsigned char> pages((Length + kReservePage - 1) / kReservePage);
  return mincore(Mapping, Length, pages.data()) == 0 || errno != ENOMEM;
}

struct TakenMapping {
  void* mapping = nullptr;
  size_t length = 0;
};

TakenMapping TakeMapping(TORVMappingReserve& Reserve, size_t Length) {
  TakenMapping t;
  t.mapping = Reserve.Take(Length, t.length);
  EXPECT_NE(t.mapping, nullptr);
  EXPECT_GE(t.length, Length);
  EXPECT_EQ(t.length % kReservePage, 0u);
  return t;
}

// A request takes the smallest kept mapping that holds it and is no more than twice its size,
// with the bytes its last user left there; other requests get a new mapping.
TEST(TORVMappingReserve, ARequestTakesTheSmallestKeptMappingThatFits) {
  struct Case {
    size_t request_pages;
    int taken;  // index of the kept mapping taken (of 4, 8 and 16 pages), -1: a new one
  };
  for (const Case c : {Case{4, 0}, Case{3, 0}, Case{2, 0}, Case{1, -1}, Case{5, 1}, Case{8, 1}, Case{9, 2},
                       Case{16, 2}, Case{17, -1}}) {
    SCOPED_TRACE(::testing::Message() << c.request_pages << " pages");
    TORVMappingReserve reserve(64 * int64_t(kReservePage));
    std::vector<TakenMapping> kept;
    for (size_t pages : {4, 8, 16}) {
      kept.push_back(TakeMapping(reserve, pages * kReservePage));
      std::memset(kept.back().mapping, static_cast<int>(pages), kept.back().length);
    }
    for (const TakenMapping& t : kept) reserve.Give(t.mapping, t.length);
    EXPECT_EQ(reserve.KeptCount(), 3u);
    EXPECT_EQ(reserve.KeptBytes(), 28 * int64_t(kReservePage));

    const TakenMapping got = TakeMapping(reserve, c.request_pages * kReservePage - 100);
    if (c.taken < 0) {
      for (const TakenMapping& t : kept) EXPECT_NE(got.mapping, t.mapping);
      EXPECT_EQ(got.length, c.request_pages * kReservePage);
      EXPECT_EQ(static_cast<const uint8_t*>(got.mapping)[0], 0) << "a new mapping is the system's";
      EXPECT_EQ(reserve.KeptCount(), 3u);
    } else {
      const TakenMapping& t = kept[static_cast<size_t>(c.taken)];
      EXPECT_EQ(got.mapping, t.mapping);
      EXPECT_EQ(got.length, t.length);
      EXPECT_EQ(static_cast<const uint8_t*>(got.mapping)[t.length - 1], t.length / kReservePage)
          << "the pages are those the last user wrote";
      EXPECT_EQ(reserve.KeptCount(), 2u);
      EXPECT_EQ(reserve.KeptBytes(), static_cast<int64_t>(28 * kReservePage - t.length));
    }
    reserve.Give(got.mapping, got.length);
  }
}

// The bound: mappings given back beyond it push out the oldest kept ones, which go back to the
// system; one larger than the bound is not kept at all; a lower bound trims at once; a bound of
// 0 keeps nothing. Whatever is kept goes when the reserve goes.
TEST(TORVMappingReserve, NeverKeepsMoreThanItsBound) {
  auto reserve = std::make_unique<TORVMappingReserve>(10 * int64_t(kReservePage));
  std::vector<TakenMapping> given;
  for (size_t pages : {3, 3, 3, 3}) given.push_back(TakeMapping(*reserve, pages * kReservePage));
  for (const TakenMapping& t : given) reserve->Give(t.mapping, t.length);
  EXPECT_EQ(reserve->KeptCount(), 3u);
  EXPECT_EQ(reserve->KeptBytes(), 9 * int64_t(kReservePage));
  EXPECT_FALSE(IsReserveMapping(given[0].mapping, given[0].length)) << "the oldest goes back to the system";
  for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(IsReserveMapping(given[i].mapping, given[i].length)) << i;

  const TakenMapping large = TakeMapping(*reserve, 11 * kReservePage);
  reserve->Give(large.mapping, large.length);
  EXPECT_FALSE(IsReserveMapping(large.mapping, large.length)) << "larger than the bound";
  EXPECT_EQ(reserve->KeptCount(), 3u);

  reserve->SetLimit(4 * int64_t(kReservePage));
  EXPECT_EQ(reserve->KeptCount(), 1u);
  EXPECT_EQ(reserve->KeptBytes(), 3 * int64_t(kReservePage));
  EXPECT_FALSE(IsReserveMapping(given[1].mapping, given[1].length));
  EXPECT_FALSE(IsReserveMapping(given[2].mapping, given[2].length));
  EXPECT_TRUE(IsReserveMapping(given[3].mapping, given[3].length)) << "the newest stays";

  reserve.reset();
  EXPECT_FALSE(IsReserveMapping(given[3].mapping, given[3].length)) << "kept mappings go with the reserve";

  TORVMappingReserve none(0);
  const TakenMapping t = TakeMapping(none, kReservePage);
  none.Give(t.mapping, t.length);
  EXPECT_EQ(none.KeptCount(), 0u);
  EXPECT_FALSE(IsReserveMapping(t.mapping, t.length));
}

// Threads taking and giving back at once: no mapping is handed to two of them, and the counts
// agree with what is kept at the end.
TEST(TORVMappingReserve, ThreadsShareItSafely) {
  TORVMappingReserve reserve(64 * int64_t(kReservePage));
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  std::atomic<int> clashes{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        size_t length = 0;
        auto* p = static_cast<uint8_t*>(reserve.Take((1 + (r + i) % 4) * kReservePage, length));
        if (!p) continue;
        std::memset(p, i + 1, length);
        for (size_t k = 0; k < length; k += kReservePage)
          if (p[k] != i + 1) clashes.fetch_add(1);
        reserve.Give(p, length);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_LE(reserve.KeptBytes(), 64 * int64_t(kReservePage));
  EXPECT_GT(reserve.KeptCount(), 0u);
}

// A process forked while the reserve keeps a mapping has a private copy of it: the child takes
// and writes it, and the parent's kept mapping still holds the parent's bytes, so no block is
// shared between the processes of a multi-process run.
TEST(TORVMappingReserve, AForkedProcessWritesItsOwnCopyOfAKeptMapping) {
  TORVMappingReserve reserve(64 * int64_t(kReservePage));
  const TakenMapping kept = TakeMapping(reserve, 4 * kReservePage);
  std::memset(kept.mapping, 0x11, kept.length);
  reserve.Give(kept.mapping, kept.length);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    size_t length = 0;
    auto* p = static_cast<uint8_t*>(reserve.Take(4 * kReservePage, length));
    const bool same = p == kept.mapping && length == kept.length && p[0] == 0x11 && p[length - 1] == 0x11;
    if (p) std::memset(p, 0x22, length);
    if (p) reserve.Give(p, length);
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child took the kept mapping with the parent's bytes";
  const TakenMapping again = TakeMapping(reserve, 4 * kReservePage);
  ASSERT_EQ(again.mapping, kept.mapping);
  const auto* bytes = static_cast<const uint8_t*>(again.mapping);
  EXPECT_EQ(std::count(bytes, bytes + again.length, 0x11), static_cast<std::ptrdiff_t>(again.length))
      << "the child's writes stay in the child";
  reserve.Give(again.mapping, again.length);
}

}  // namespace
}  // namespace orv
