#include "platform/files/overlay_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

class OverlayFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvoverlayXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
  std::shared_ptr<FileOverlay> overlay_ = std::make_shared<FileOverlay>();
};

// Random writes (across block edges and beyond the end), size changes down and up, and space
// allocations through two handles of one overlay, each read back through either handle (and a
// third opened afterwards) against a plain byte vector that took the same changes; the file on
// the disk is byte for byte what was written there before, and keeps its length.
TEST_F(OverlayFileTest, ReadsGiveTheChangesOverTheDiskAndTheDiskKeepsItsBytes) {
  std::mt19937 rng(4711);
  std::vector<uint8_t> disk(3 * 4096 + 1234);
  for (uint8_t& b : disk) b = static_cast<uint8_t>(rng());
  const std::string path = Write("data.bin", disk);
  std::vector<uint8_t> model = disk;
  OverlayFile a(overlay_), b(overlay_);
  ASSERT_EQ(a.Open(path, FileAccess::ReadWrite, FileShare::DenyNone), 0);
  ASSERT_EQ(b.Open(path, FileAccess::ReadWrite, FileShare::DenyNone), 0);
  const auto check = [&](File& f, int op) {
    int64_t size = -1;
    ASSERT_EQ(f.GetSize(size), 0);
    ASSERT_EQ(size, static_cast<int64_t>(model.size())) << "op " << op;
    const int64_t at = static_cast<int64_t>(rng() % (model.size() + 100));
    std::vector<uint8_t> got(rng() % 9000, 0xEE);
    const IoResult r = f.ReadAt(got.data(), got.size(), at);
    ASSERT_EQ(r.error, 0);
    const size_t expected = at >= size ? 0 : std::min<size_t>(got.size(), static_cast<size_t>(size - at));
    ASSERT_EQ(r.count, expected) << "op " << op;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(expected),
                           model.begin() + at))
        << "op " << op << ", read at " << at;
  };
  for (int op = 0; op < 800; ++op) {
    File& f = rng() % 2 ? a : b;
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 6) {
      const size_t at = rng() % (model.size() + 6000);
      std::vector<uint8_t> bytes(1 + rng() % 6000);
      for (uint8_t& x : bytes) x = static_cast<uint8_t>(rng());
      ASSERT_TRUE(f.WriteAt(bytes.data(), bytes.size(), static_cast<int64_t>(at)).Complete(bytes.size()));
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (kind < 8) {
      // Down more often than up, so that the file does not only grow.
      const size_t to = rng() % 3 ? rng() % (model.size() + 1) : model.size() + rng() % 9000;
      ASSERT_EQ(f.SetSize(static_cast<int64_t>(to)), 0);
      model.resize(to, 0);
    } else if (kind < 9) {
      const size_t at = rng() % (model.size() + 9000), length = rng() % 9000;
      ASSERT_EQ(f.Allocate(static_cast<int64_t>(at), static_cast<int64_t>(length)), 0);
      if (length > 0 && model.size() < at + length) model.resize(at + length, 0);
    }
    check(rng() % 2 ? a : b, op);
    if (HasFatalFailure()) return;
    ASSERT_EQ(f.Sync(), 0);
  }
  OverlayFile c(overlay_);
  ASSERT_EQ(c.Open(path, FileAccess::ReadOnly, FileShare::DenyNone), 0);
  std::vector<uint8_t> all(model.size() + 10);
  ASSERT_EQ(c.ReadAt(all.data(), all.size(), 0).count, model.size());
  all.resize(model.size());
  EXPECT_EQ(all, model);
  EXPECT_EQ(Read(path), disk);
}

// A name the disk does not hold is made in memory (OpenOrCreate, Create) and found there again
// by the next handle; Create over a file on the disk empties it in memory only; a removal, a
// second name or a rename through the overlay changes nothing on the disk.
TEST_F(OverlayFileTest, NamesAreMadeAndRemovedInMemoryOnly) {
  const std::vector<uint8_t> disk(5000, 'd');
  const std::string kept = Write("kept.bin", disk);
  const std::string made = dir_ + "/made.bin";
  {
    OverlayFile f(overlay_);
    ASSERT_EQ(f.OpenOrCreate(made, FileShare::DenyNone), 0);
    ASSERT_TRUE(f.WriteAt("abc", 3, 10).Complete(3));
    EXPECT_EQ(f.RemovePath(made), 0);
    EXPECT_EQ(f.SyncFolder(made), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  {
    OverlayFile f(overlay_);
    ASSERT_EQ(f.OpenOrCreate(made, FileShare::DenyNone), 0);
    int64_t size = 0;
    ASSERT_EQ(f.GetSize(size), 0);
    EXPECT_EQ(size, 13);
    char got[13];
    ASSERT_TRUE(f.ReadAt(got, sizeof got, 0).Complete(sizeof got));
    EXPECT_EQ(std::string(got, sizeof got), std::string(10, '\0') + "abc");
    EXPECT_EQ(f.LinkPath(kept, made), EROFS);
    EXPECT_EQ(f.RenamePath(kept, made), EROFS);
  }
  {
    OverlayFile f(overlay_);
    ASSERT_EQ(f.Create(kept), 0);
    int64_t size = -1;
    ASSERT_EQ(f.GetSize(size), 0);
    EXPECT_EQ(size, 0);
    ASSERT_TRUE(f.WriteAt("xy", 2, 0).Complete(2));
    EXPECT_EQ(f.RemovePath(kept), 0);
  }
  OverlayFile again(overlay_);
  ASSERT_EQ(again.Open(kept, FileAccess::ReadWrite, FileShare::DenyNone), 0);
  char got[3] = {};
  EXPECT_EQ(again.ReadAt(got, 3, 0).count, 2u);
  EXPECT_EQ(std::string(got, 2), "xy");
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(Read(kept), disk);
}

// The handle holds the file on the disk as any opener does: its share modes keep others out,
// its locks are seen by other handles.
TEST_F(OverlayFileTest, ShareModesAndLocksAreTheDisks) {
  const std::string path = Write("held.bin", std::vector<uint8_t>(100, 1));
  OverlayFile held(overlay_);
  ASSERT_EQ(held.Open(path, FileAccess::ReadWrite, FileShare::DenyNone), 0);
  ASSERT_EQ(held.Lock(10, 4), LockResult::Granted);
  File other;
  ASSERT_EQ(other.Open(path, FileAccess::ReadWrite, FileShare::DenyNone), 0);
  EXPECT_EQ(other.Lock(12, 1), LockResult::Refused);
  EXPECT_TRUE(other.IsLocked(10, 1));
  ASSERT_TRUE(held.Unlock(10, 4));
  EXPECT_EQ(other.Lock(12, 1), LockResult::Granted);
  other.Close();
  held.Close();
  OverlayFile alone(overlay_);
  ASSERT_EQ(alone.Open(path, FileAccess::ReadWrite, FileShare::Exclusive), 0);
  File probe;
  EXPECT_EQ(probe.Open(path, FileAccess::ReadOnly, FileShare::DenyNone), EBUSY);
}

}  // namespace
}  // namespace platform
