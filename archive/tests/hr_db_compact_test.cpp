// The compact command on real archive files: rows and settings survive and the file shrinks
// after deletes, another process holding the file open makes it fail with nothing lost, and a
// damaged file (cut short, a page of rows, of pictures or of a table's index overwritten) is
// repaired as far as it can be read, the rest reported, never a crash or a false "finished".
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <vector>

#include "archive/hr_db_data.h"
#include "archive/tests/archive_file_fixture.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/data/field.h"
#include "platform/ui/scripted_ui.h"

namespace archive {
namespace {

using orv::testing::Peer;

using testing::OutDir;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

// Row i's picture: noise that no compressor shrinks, so that deleted rows leave real space.
platform::Bitmap Picture(int i) {
  platform::Bitmap b(96, 72);
  uint32_t seed = 2166136261u ^ static_cast<uint32_t>(i);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < 3 * b.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      p[x] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return b;
}

analysis::TMessung Values(int i) {
  analysis::TMessung m;
  m.aType = analysis::MT_PLATEDOT;
  m.DotArea = 10 + i * 0.25;
  m.LCM = 60 + i;
  m.Alpha = 15;
  m.DiamAvg = 20.5 + i;
  m.LineLenght = i;
  return m;
}

class ArchiveCompactTest : public testing::ArchiveFileTest {
 protected:
  // Rows 0..n-1 into PLATE, row i's Info holding i.
  void Store(int n) {
    for (int i = 0; i < n; ++i) {
      job.Info = std::to_string(i);
      data->AddPLATEMessung(46000 + i, Picture(i), Values(i), "report" + std::to_string(i) + ".pdf");
    }
  }
  // The PLATE rows that read back whole and exactly as stored, by their number; a row that
  // reads back different is a failure of its own.
  std::vector<int> GoodRows() {
    std::vector<int> good;
    orv::TORVTable& t = data->PLATETAB();
    for (t.First(); !t.Eof(); t.Next()) {
      platform::TDateTime dt = 0;
      platform::Bitmap img;
      analysis::TMessung m;
      TJobDesc j;
      std::string pdf;
      try {
        data->GetPLATEMessung(dt, img, m, j, pdf);
      } catch (const std::exception&) {
        continue;  // unreadable: counted as missing
      }
      const int i = std::stoi(j.Info);
      const analysis::TMessung want = Values(i);
      const platform::Bitmap pic = Picture(i);
      EXPECT_EQ(dt, 46000 + i);
      EXPECT_EQ(pdf, "report" + std::to_string(i) + ".pdf");
      EXPECT_DOUBLE_EQ(m.DotArea, want.DotArea) << i;
      EXPECT_DOUBLE_EQ(m.LCM, want.LCM) << i;
      EXPECT_DOUBLE_EQ(m.DiamAvg, want.DiamAvg) << i;
      EXPECT_EQ(m.LineLenght, want.LineLenght) << i;
      EXPECT_TRUE(img.Width() == pic.Width() && img.Height() == pic.Height() &&
                  std::equal(pic.ScanLine(0), pic.ScanLine(0) + 3 * pic.Width(), img.ScanLine(0)) &&
                  std::equal(pic.ScanLine(pic.Height() - 1), pic.ScanLine(pic.Height() - 1) + 3 * pic.Width(),
                             img.ScanLine(img.Height() - 1)))
          << "picture of row " << i;
      good.push_back(i);
    }
    std::sort(good.begin(), good.end());
    return good;
  }
};

TEST_F(ArchiveCompactTest, CompactKeepsEveryRowTakesTheSettingsAndShrinksTheFileAfterDeletes) {
  Start();
  Store(48);
  data->AddFILMMessung(46100, Picture(100), Values(100), "");
  orv::TORVTable& t = data->PLATETAB();
  for (t.First(); !t.Eof();) {
    if (std::stoi(t.FieldByName("Info")->AsString()) % 4 != 0) t.Delete();
    else t.Next();
  }
  const auto before = std::filesystem::file_size(path);

  EXPECT_EQ(data->CompactAndRepair(THRDBData::ParseConnectionCount("12x")), "");
  ASSERT_TRUE(data->Connected());
  const auto after = std::filesystem::file_size(path);
  EXPECT_LT(after * 2, before) << before << " -> " << after;
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::vector<int> kept;
  for (int i = 0; i < 48; i += 4) kept.push_back(i);
  EXPECT_EQ(GoodRows(), kept);
  EXPECT_EQ(data->FILMTAB().RecordCount(), 1);
  EXPECT_EQ(data->ORVBackupTable().RecordCount(), 1);
  EXPECT_EQ(data->HRDatabase().MaxConnections(), 12);
  EXPECT_EQ(data->HRDatabase().PageSize(), 8192);
  EXPECT_TRUE(THRDBData::IndexExists(data->PLATETAB(), "DateTime"));

  // The archive goes on taking rows, and another process opens it as before.
  job.Info = "48";
  data->AddPLATEMessung(46048, Picture(48), Values(48), "report48.pdf");
  kept.push_back(48);
  std::filesystem::copy_file(path, OutDir() + "/compacted_archive.orv",
                             std::filesystem::copy_options::overwrite_existing);
  Stop();
  Peer other([&](Peer&) {
    Open();
    return GoodRows() == kept ? 0 : 1;
  });
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(ArchiveCompactTest, AnotherProcessHoldingTheFileMakesCompactFailWithNothingLost) {
  Start();
  Store(12);
  std::vector<int> all(12);
  std::iota(all.begin(), all.end(), 0);
  const int32_t connections = data->HRDatabase().MaxConnections();
  Stop();
  // The other process keeps the archive open until told to store a row and go.
  Peer holder([&](Peer& self) {
    Open();
    self.Send(1);
    if (self.Receive() != 1) return 2;
    job.Info = "12";
    data->AddPLATEMessung(46012, Picture(12), Values(12), "report12.pdf");
    return 0;
  });
  ASSERT_EQ(holder.Receive(), 1);
  Open();

  try {
    data->CompactAndRepair(7);
    ADD_FAILURE() << "compacted a file another process holds";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Operation CompactDatabase failed: ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find("Repair Finished"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(data->Connected());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(data->HRDatabase().MaxConnections(), connections);
  EXPECT_EQ(GoodRows(), all);
  holder.Send(1);
  EXPECT_EQ(holder.Wait(), 0);
  data->PLATETAB().Refresh();
  all.push_back(12);
  EXPECT_EQ(GoodRows(), all);
}

// The template's tables MASK, PLATE and SPLATE (and FILM and BACKUP, which OpenHRDB makes) each
// hold rows; then the metadata page of MASK, PLATE or SPLATE is zeroed (the template's first,
// second or third page of metadata). The compaction fails, the repair leaves that table out
// and keeps the damaged archive; reopening the archive then failed on the missing table, the
// operator read only "Table 'PLATE' not exists. - Native error: 30396", and every later open
// failed the same way. Now the message says that the repair ran, which table it left out and
// where the damaged archive is kept; the table is made anew, empty, as a new archive holds it
// (its DateTime index included), the other tables keep their rows, the archive takes rows into
// the new table, and it opens again in another process.
TEST_F(ArchiveCompactTest, ATemplateTableTheRepairLeftOutIsMadeAnewAndTheMessageSaysSo) {
  const char* kNames[3] = {"MASK", "PLATE", "SPLATE"};
  for (int lost = 0; lost < 3; ++lost) {
    SCOPED_TRACE(kNames[lost]);
    engine.Startup();
    CreateArchiveTemplate(path);
    const std::vector<uint8_t> empty = ReadBytes(path);
    Open();
    const auto pageSize = static_cast<size_t>(data->HRDatabase().PageSize());
    for (int i = 0; i < 3; ++i) {
      job.Info = std::to_string(i);
      data->AddLAMSMessung(46000 + i, Picture(i), Values(i), "");
      data->AddSPLATEMessung(46000 + i, Picture(i), Values(i), "");
      data->AddFILMMessung(46000 + i, Picture(i), Values(i), "");
    }
    Store(4);
    Stop();
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The template's metadata pages, in the order its tables were made.
    std::vector<size_t> metadata;
    for (size_t at = 380; at + pageSize <= empty.size(); at += pageSize)
      if (std::memcmp(&empty[at], "ORVP", 4) == 0 && (empty[at + 8] | empty[at + 9] << 8) == 8) metadata.push_back(at);
    ASSERT_EQ(metadata.size(), 3u);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(metadata[static_cast<size_t>(lost)]), pageSize, uint8_t{0});
    WriteFile(path, bytes);
    std::filesystem::copy_file(path, OutDir() + "/damaged_metadata_" + kNames[lost] + ".orv",
                               std::filesystem::copy_options::overwrite_existing);

    Make();
    EXPECT_ANY_THROW(data->OpenHRDB());
    std::string report;
    try {
      report = data->CompactAndRepair(10);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    std::ofstream(OutDir() + "/damaged_metadata_" + kNames[lost] + ".txt") << report;
    const std::string table = std::string("Table '") + kNames[lost] + "'";
    EXPECT_EQ(report.rfind("Operation CompactDatabase failed: ", 0), 0u) << report;
    EXPECT_NE(report.find(table + " was left out of the copy."), std::string::npos) << report;
    EXPECT_NE(report.find("The damaged database file is kept as '" + path + ".damaged'."), std::string::npos) << report;
    EXPECT_NE(report.find(table + " was made anew, empty, as a new archive holds it."), std::string::npos) << report;
    EXPECT_EQ(ReadBytes(path + ".damaged"), bytes);
    ASSERT_TRUE(data->Connected());
    orv::TORVTable* tables[3] = {&data->LAMSTAB(), &data->PLATETAB(), &data->SPLATETAB()};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tables[i]->RecordCount(), i == lost ? 0 : (i == 1 ? 4 : 3)) << kNames[i];
      EXPECT_TRUE(THRDBData::IndexExists(*tables[i], "DateTime")) << kNames[i];
    }
    EXPECT_EQ(data->FILMTAB().RecordCount(), 3);
    job.Info = "9";
    if (lost == 0) data->AddLAMSMessung(46009, Picture(9), Values(9), "");
    if (lost == 1) data->AddPLATEMessung(46009, Picture(9), Values(9), "");
    if (lost == 2) data->AddSPLATEMessung(46009, Picture(9), Values(9), "");
    EXPECT_EQ(tables[lost]->RecordCount(), 1);
    Stop();
    Peer other([&](Peer&) {
      Open();
      return data->Connected() && data->FILMTAB().RecordCount() == 3 ? 0 : 1;
    });
    EXPECT_EQ(other.Wait(), 0);
    std::filesystem::remove(path + ".damaged");
  }
}

// ---- damaged files ----

// What is done to the closed file, given its bytes before the PLATE rows were stored (which
// tells PLATE's pages from the others': only PLATE changed since) and its page size.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before, size_t pageSize)> apply;
};

// The pages of the given type (10 rows, 11 pictures, 12 index) that storing the rows wrote.
std::vector<size_t> PlatePages(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                               size_t pageSize, uint16_t type) {
  constexpr size_t kFirstPage = 380;
  std::vector<size_t> out;
  for (size_t at = kFirstPage; at + pageSize <= bytes.size(); at += pageSize) {
    if (std::memcmp(&bytes[at], "ORVP", 4) != 0 || (bytes[at + 8] | bytes[at + 9] << 8) != type) continue;
    if (at + pageSize <= before.size() && std::equal(&bytes[at], &bytes[at] + pageSize, &before[at])) continue;
    out.push_back(at);
  }
  return out;
}

void Scribble(std::vector<uint8_t>& bytes, size_t at, size_t n) {
  for (size_t i = 0; i < n && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(0x5A ^ i);
}

class ArchiveDamageTest : public ArchiveCompactTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ArchiveDamageTest, RepairGivesBackWhatItCanReadAndReportsTheRest) {
  constexpr int kRows = 24;
  Start();
  const auto pageSize = static_cast<size_t>(data->HRDatabase().PageSize());
  Stop();
  const std::vector<uint8_t> before = ReadBytes(path);
  Open();
  Store(kRows);
  Stop();
  std::vector<uint8_t> bytes = ReadBytes(path);
  GetParam().apply(bytes, before, pageSize);
  WriteFile(path, bytes);
  std::filesystem::copy_file(path, OutDir() + "/damaged_" + GetParam().name + ".orv",
                             std::filesystem::copy_options::overwrite_existing);

  Make();
  try {
    data->OpenHRDB();
  } catch (const std::exception& e) {
    EXPECT_STRNE(e.what(), "");  // the engine's error; the compact command is the way on
  }
  std::string report;
  bool repaired = false;
  try {
    report = data->CompactAndRepair(10);
    repaired = true;
  } catch (const std::exception& e) {
    report = e.what();
  }
  SCOPED_TRACE(report);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  if (!repaired) {
    // Neither compacted nor repaired: the damaged file is left exactly as it was.
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_NE(report.find("failed"), std::string::npos);
    return;
  }
  ASSERT_TRUE(data->Connected());
  // A repair that could not carry every record over whole (its log names them) keeps the damaged
  // archive beside the repaired one, as it was, and says where; one that could replaces it.
  const std::string kept = path + ".damaged";
  const bool lost = report.find("Error copying table") != std::string::npos ||
                    report.find("corrupted and skipped") != std::string::npos ||
                    report.find("it is damaged and was left out") != std::string::npos;
  EXPECT_EQ(std::filesystem::exists(kept), lost);
  if (lost) {
    EXPECT_NE(report.find("The damaged database file is kept as '" + kept + "'."), std::string::npos);
    EXPECT_EQ(ReadBytes(kept), bytes);
  }
  const std::vector<int> good = GoodRows();
  if (good.size() < static_cast<size_t>(kRows)) {
    // Rows are missing or damaged: the report says which, never only that all went well.
    EXPECT_EQ(report.rfind("Operation CompactDatabase failed: ", 0), 0u);
    EXPECT_EQ(report.find("Database Repair Finished!"), std::string::npos);
    // The repair's own log (after the compaction's error) names the rows it could not give
    // back whole, by number or as a count.
    const std::string log = report.substr(report.find('\n') + 1);
    EXPECT_TRUE(log.find("Record #") != std::string::npos || log.find("could not be read") != std::string::npos);
  }
  // The repaired archive takes rows again.
  const int rows = data->PLATETAB().RecordCount();
  job.Info = "99";
  data->AddPLATEMessung(46099, Picture(99), Values(99), "");
  EXPECT_EQ(data->PLATETAB().RecordCount(), rows + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ArchiveDamageTest,
    ::testing::Values(
        Damage{"cut_short",
               [](std::vector<uint8_t>& b, const std::vector<uint8_t>&, size_t) { b.resize(b.size() * 2 / 3); }},
        Damage{"row_page",
               [](std::vector<uint8_t>& b, const std::vector<uint8_t>& was, size_t ps) {
                 const auto pages = PlatePages(b, was, ps, 10);
                 ASSERT_FALSE(pages.empty());
                 Scribble(b, pages[pages.size() / 2] + 40, ps - 40);
               }},
        Damage{"picture_page",
               [](std::vector<uint8_t>& b, const std::vector<uint8_t>& was, size_t ps) {
                 const auto pages = PlatePages(b, was, ps, 11);
                 ASSERT_FALSE(pages.empty());
                 Scribble(b, pages[pages.size() / 2] + 40, ps - 40);
               }},
        Damage{"index_pages",
               [](std::vector<uint8_t>& b, const std::vector<uint8_t>& was, size_t ps) {
                 const auto pages = PlatePages(b, was, ps, 12);
                 ASSERT_FALSE(pages.empty());
                 for (size_t at : pages) Scribble(b, at + 40, ps - 40);
               }},
        Damage{"page_headers",
               [](std::vector<uint8_t>& b, const std::vector<uint8_t>& was, size_t ps) {
                 const auto pages = PlatePages(b, was, ps, 10);
                 ASSERT_FALSE(pages.empty());
                 Scribble(b, pages.front(), 40);
               }}),
    [](const ::testing::TestParamInfo<Damage>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace archive
