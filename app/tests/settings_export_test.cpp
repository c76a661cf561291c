// The scheduled export on a real archive file: the schedule's arithmetic under a clock the
// test moves, the BACKUP row the buttons write, and export runs whose files Python reads to
// judge that every row lands in exactly one file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <filesystem>
#include <fstream>

#include "app/language.h"
#include "app/my_message.h"
#include "app/settings.h"
#include "archive/tests/archive_rows.h"
#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/base/clock.h"
#include "platform/data/field.h"
#include "platform/ui/scripted_ui.h"

// LeakSanitizer calls this hook for extra suppression rules; here it ignores leaks it reports from
// inside libfontconfig.so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace app {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;
using platform::TDateTime;

// EncodeDate gives the whole-day part and EncodeTime the time-of-day part, so their sum is one
// point in time; At(2026, 12, 10, 23, 30) is 2026-12-10 23:30:00.000.
TDateTime At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Expected values from Python's datetime: (datetime(2026,12,11,0,0) - datetime(2026,12,10,0,10))
// / timedelta(milliseconds=1) == 85800000, and 11.5 hours == 41400000.
TEST(ExportSchedule, NextRunAndInterval) {
  // One schedule check: the choice index, the clock's time, the run expected next and the wait in
  // milliseconds from now to that run.
  struct Case {
    int index;
    TDateTime now;
    TDateTime next;
    uint32_t interval;
  };
  // The cases agree with index n meaning (n - 1) half hours after midnight: 1 is 00:00, 4 is
  // 01:30, 25 is 12:00 and 48 is 23:30. At 01:30:00.001 the 01:30 slot has just passed, so the
  // next run is a day later and the wait is 86400000 - 1.
  const Case cases[] = {
      {48, At(2026, 12, 10, 12, 0), At(2026, 12, 10, 23, 30), 41400000u},
      {1, At(2026, 12, 10, 0, 10), At(2026, 12, 11, 0, 0), 85800000u},
      {1, At(2026, 12, 10, 0, 0), At(2026, 12, 11, 0, 0), 86400000u},      // the run of this moment is done
      {4, At(2026, 12, 31, 1, 30, 0, 1), At(2027, 1, 1, 1, 30), 86399999u},  // "01.30 AM", into next year
      {25, At(2026, 2, 28, 11, 59, 59, 500), At(2026, 2, 28, 12, 0), 500u},
  };
  for (const Case& c : cases) {
    const auto s = NextExportTime(c.index, c.now);
    ASSERT_TRUE(s) << c.index;
    EXPECT_EQ(platform::FormatIsoDateTime(s->Next), platform::FormatIsoDateTime(c.next)) << c.index;
    EXPECT_EQ(s->IntervalMs, c.interval) << c.index;
  }
  // Index 0 and anything past 48 give no schedule; the tests below use 0 to stop the timer.
  EXPECT_FALSE(NextExportTime(0, At(2026, 12, 10, 12, 0)));
  EXPECT_FALSE(NextExportTime(49, At(2026, 12, 10, 12, 0)));
  // Midnight keeps its "00:00:00" in the text rather than being shown as a bare date.
  const std::string midnight = NextExportText(1, At(2026, 12, 11, 0, 0));
  EXPECT_EQ(midnight, "2026-12-11 00:00:00");
  EXPECT_EQ(NextExportText(48, At(2026, 12, 10, 23, 30)), "2026-12-10 23:30:00");
  // The stamp is yyyymmddhhmm and cuts seconds off rather than rounding: 05:06:59.999 gives
  // "0506".
  EXPECT_EQ(ExportStamp(At(2026, 3, 4, 5, 6, 59, 999)), "202603040506");
}

// One QApplication for the whole process, made on the first call and never deleted. argc and argv
// are static because QApplication needs them to stay valid while it lives. The offscreen platform
// is chosen only when the environment names none, so no display is needed.
QApplication& QtApp() {
  static int argc = 1;
  static char name[] = "settings_export_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Members are built in declaration order, so the application, the manual clock and the scripted UI
// services are all in place before TFrmSettings is constructed, and they are torn down after it.
class ScheduledExportTest : public ::testing::Test {
 protected:
  // Fixed language lines let messages be compared as literal text, such as "Folder missing" below.
  // The data's UpdateExportConfig callback calls back into this fixture's settings.
  ScheduledExportTest() {
    LanguageModule().SetLines({"MESSAGES", "m1", "m2", "m3", "m4", "m5", "m6", "Folder missing", "Exporting ..."});
    settings.Archive = &data;
    settings.MyMessageFrm = &message;
    data.UpdateExportConfig = [this] { settings.UpdateExportConfig(); };
    data.OpenHRDB();
  }
  // The callback captures this fixture, so it is cleared before the members it refers to are
  // destroyed.
  ~ScheduledExportTest() override {
    data.UpdateExportConfig = nullptr;
    CreateLanguage();
  }

  // Tests read the BACKUP row through this, after moving to its first row.
  orv::TORVTable& Backup() {
    data.ORVBackupTable().First();
    return data.ORVBackupTable();
  }
  // A NULL mark reads as "". Otherwise the engine text shows a date alone at midnight and shows
  // milliseconds only when they are nonzero, as the reset test shows.
  std::string Mark(const char* field) {
    platform::data::TField* f = Backup().FieldByName(field);
    return f->IsNull() ? "" : orv::DateTimeToEngineText(f->AsDateTime());
  }
  void Add(orv::TORVTable& t, TDateTime dt, const std::string& job) {
    t.Append();
    t.FieldByName("DateTime")->SetAsDateTime(dt);
    t.FieldByName("JOBID")->SetAsString(job);
    t.Post();
  }
  // A fresh folder under the tests' output folder, left for a reader to inspect.
  std::string OutFolder(const std::string& name) {
    // Clearing the folder first keeps files from an earlier run out of Files().
    const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/scheduled_export/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
  // This does what a user would do: set the folder, pick the schedule slot and press Apply.
  // setText works even though the edit is read-only.
  void Apply(const std::string& dir, int index) {
    settings.DestPathEdit->setText(QString::fromStdString(dir));
    settings.BackUpTimeList->setCurrentIndex(index);
    settings.ApplybtnClick();
  }
  // Sorting makes the comparisons independent of the order the directory is listed in.
  std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  QApplication& qapp = QtApp();  // before the first widget
  // Every export stamp 202612101200 below comes from this start time.
  platform::ManualClock clock{At(2026, 12, 10, 12, 0)};
  platform::ScopedClock scoped_clock{clock};
  archive::testing::ArchiveFixture fx;
  archive::THRDBData& data = fx.Data();
  // ScriptedUi holds the timers, which fire through RunDueTimers against the manual clock, and it
  // records the message boxes shown.
  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped_ui{ui};
  TFrmSettings settings;
  TMyMessageFrm message;
};

TEST_F(ScheduledExportTest, ApplyArmsTheTimerAndASuspendedTickExportsNothing) {
  const std::string dir = OutFolder("suspended");
  Add(data.LAMSTAB(), At(2026, 12, 9, 8, 0), "M1");
  Apply(dir, 48);
  EXPECT_EQ(Backup().FieldByName("DIR")->AsString(), dir);
  EXPECT_EQ(Backup().FieldByName("Time")->AsInteger(), 48);
  EXPECT_NE(settings.BackUpTimer(), 0u);
  EXPECT_EQ(settings.BackUpInterval(), 41400000u);
  const QString shown = settings.NextBAckUp->text();
  EXPECT_EQ(shown.toStdString(), "2026-12-10 23:30:00");

  settings.Suspendbx->setChecked(true);
  // 41400000 ms after 12:00 is exactly 23:30, the armed slot.
  clock.Advance(41400000u);
  EXPECT_EQ(ui.RunDueTimers(), 1u);
  EXPECT_TRUE(Files(dir).empty());
  EXPECT_EQ(settings.NextBAckUp->text(), shown);
  EXPECT_EQ(settings.BackUpTimer(), 0u);
  EXPECT_EQ(ui.PendingTimers(), 0u);
  EXPECT_EQ(Mark("Mask"), "");

  // Unsuspended and applied again: the tick exports and the timer is armed for tomorrow.
  settings.Suspendbx->setChecked(false);
  clock.Advance(60000);  // 23:31
  Apply(dir, 48);
  EXPECT_EQ(settings.NextBAckUp->text().toStdString(), "2026-12-11 23:30:00");
  // Applied at 23:31, the next slot is 23:30 the next day, a wait of 86340000 ms. Advancing by
  // that lands on 2026-12-11 23:30, the stamp in the file name.
  clock.Advance(settings.BackUpInterval());
  EXPECT_EQ(ui.RunDueTimers(), 1u);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"MASK_202612112330.txt"}));
  // Once a tick has run, the timer is armed again for one full day.
  EXPECT_EQ(settings.BackUpInterval(), 86400000u);
  EXPECT_FALSE(message.isVisible());
}

// The destination is chosen with the folder chooser, never typed: keys and a paste leave the
// edit as it was, and the chooser's folder is what Apply stores.
TEST_F(ScheduledExportTest, TheDestinationComesOnlyFromTheFolderChooser) {
  const std::string dir = OutFolder("chosen");
  Apply(OutFolder("first"), 0);
  QLineEdit& edit = *settings.DestPathEdit;
  const QString shown = edit.text();
  EXPECT_TRUE(edit.isReadOnly());
  edit.setFocus();
  // End, Backspace and "x" would each change a writable edit; the read-only one must ignore all
  // three.
  for (int key : {Qt::Key_End, Qt::Key_Backspace, Qt::Key_X}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_X ? "x" : "");
    QApplication::sendEvent(&edit, &press);
  }
  QGuiApplication::clipboard()->setText("/somewhere/typed");
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&edit, &paste);
  EXPECT_EQ(edit.text().toStdString(), shown.toStdString());

  // The scripted chooser returns this folder when the button opens it.
  ui.QueueDirectory(dir);
  settings.OpenDestPath->click();
  EXPECT_EQ(edit.text().toStdString(), dir);
  settings.ApplybtnClick();
  EXPECT_EQ(Backup().FieldByName("DIR")->AsString(), dir);
}

TEST_F(ScheduledExportTest, MidnightIsWrittenOutAndNeverStopsTheTimer) {
  clock.Set(At(2026, 12, 10, 0, 10));
  Apply(OutFolder("midnight"), 1);
  EXPECT_EQ(settings.NextBAckUp->text().toStdString(), "2026-12-11 00:00:00");
  EXPECT_EQ(settings.BackUpInterval(), 85800000u);
  // Index 0 disarms the timer but is still stored as the row's Time value.
  Apply(OutFolder("midnight"), 0);
  EXPECT_EQ(settings.BackUpTimer(), 0u);
  EXPECT_EQ(ui.PendingTimers(), 0u);
  EXPECT_EQ(Backup().FieldByName("Time")->AsInteger(), 0);
}

// Each reset writes one value into all four marks. A midnight time comes back as a date alone,
// while 07:08:09.345 keeps its milliseconds.
TEST_F(ScheduledExportTest, ResetWritesTheFourMarksToTheMillisecond) {
  settings.ResetDate->setDate(QDate(2026, 12, 1));
  settings.TimePicker->setTime(QTime(0, 0, 0, 0));
  settings.ResetbtnClick();
  for (const char* f : {"Mask", "Plate", "Structure", "Film"}) EXPECT_EQ(Mark(f), "2026-12-01") << f;
  EXPECT_EQ(settings.MaskEdit->text().toStdString(), "2026-12-01");
  settings.TimePicker->setTime(QTime(7, 8, 9, 345));
  settings.ResetbtnClick();
  for (const char* f : {"Mask", "Plate", "Structure", "Film"}) EXPECT_EQ(Mark(f), "2026-12-01 07:08:09.345") << f;
}

// Python's reading of every export file of a folder: "file<TAB>JOBID" per row.
std::string JobsByFile(const std::string& dir) {
  // utf-8-sig accepts a leading byte-order mark. Splitting on CRLF and requiring an empty last
  // piece means the file must end with CRLF. The header's empty last field and the equal row
  // widths mean every line ends with a tab.
  const std::string script =
      "import csv,glob,os,sys\n"
      "for p in sorted(glob.glob(os.path.join(sys.argv[1],'*.txt'))):\n"
      "  with open(p,encoding='utf-8-sig',newline='') as f:\n"
      "    lines=f.read().split('\\r\\n')\n"
      "  assert lines[-1]=='', p\n"
      "  rows=[l.split('\\t') for l in lines[:-1]]\n"
      "  h=rows[0]; assert h[-1]=='' and all(len(r)==len(h) for r in rows), p\n"
      "  for r in rows[1:]: print(os.path.basename(p)+'\\t'+r[h.index('JOBID')])\n";
  // The script goes in the parent folder so it never appears among the exports listed there.
  const std::string py = dir + "/../read_exports.py";
  std::ofstream(py) << script;
  const auto r = quirvel::testing::RunTool("/usr/bin/python3 " + py + " " + dir, false);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

// Each run exports rows newer than a table's mark, then sets that mark to the newest DateTime it
// exported, not to the last row's.
TEST_F(ScheduledExportTest, EveryRowLandsInExactlyOneFileAndTheMarksAreTheNewestExported) {
  const std::string dir = OutFolder("runs");
  Add(data.LAMSTAB(), At(2026, 12, 9, 0, 0), "M-midnight");
  Add(data.LAMSTAB(), At(2026, 12, 9, 10, 0, 0, 100), "M-100");
  Add(data.PLATETAB(), At(2026, 12, 9, 11, 0), "P1");
  // FILM keeps storage order: the newest row is not the last one.
  Add(data.FILMTAB(), At(2026, 12, 9, 15, 0, 0, 700), "F-newest");
  Add(data.FILMTAB(), At(2026, 12, 9, 9, 0), "F-older");
  Apply(dir, 0);
  settings.ImmediateBackupbtnClick();
  // The structure table is still empty, so the first run writes no STRUCTURE file and leaves its
  // mark empty.
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"FILM_202612101200.txt", "MASK_202612101200.txt",
                                                  "PLATE_202612101200.txt"}));
  EXPECT_EQ(Mark("Mask"), "2026-12-09 10:00:00.100");
  EXPECT_EQ(Mark("Plate"), "2026-12-09 11:00:00");
  EXPECT_EQ(Mark("Structure"), "");
  EXPECT_EQ(Mark("Film"), "2026-12-09 15:00:00.700");

  // Rows only milliseconds newer than the marks, and a FILM row between the two old ones.
  Add(data.LAMSTAB(), At(2026, 12, 9, 10, 0, 0, 101), "M-101");
  Add(data.FILMTAB(), At(2026, 12, 9, 15, 0, 0, 701), "F-701");
  // Being older than the film mark, this row appears in no file in the expected output.
  Add(data.FILMTAB(), At(2026, 12, 9, 12, 0), "F-between");  // older than the mark: exported before? never
  Add(data.SPLATETAB(), At(2026, 12, 8, 0, 0), "S-midnight");
  // At 12:00:20 the stamp is unchanged, so the second run's files get a "_2" suffix instead of
  // overwriting the first ones.
  clock.Advance(20000);  // the same minute
  settings.ImmediateBackupbtnClick();
  EXPECT_EQ(Mark("Mask"), "2026-12-09 10:00:00.101");
  EXPECT_EQ(Mark("Structure"), "2026-12-08");
  EXPECT_EQ(Mark("Film"), "2026-12-09 15:00:00.701");
  // A third run with nothing new writes nothing and moves nothing.
  settings.ImmediateBackupbtnClick();
  EXPECT_EQ(Mark("Film"), "2026-12-09 15:00:00.701");

  // Files come in sorted name order and rows in file order. F-newest listed before F-older shows
  // that storage order is kept.
  EXPECT_EQ(JobsByFile(dir),
            "FILM_202612101200.txt\tF-newest\nFILM_202612101200.txt\tF-older\n"
            "FILM_202612101200_2.txt\tF-701\n"
            "MASK_202612101200.txt\tM-midnight\nMASK_202612101200.txt\tM-100\n"
            "MASK_202612101200_2.txt\tM-101\n"
            "PLATE_202612101200.txt\tP1\n"
            "STRUCTURE_202612101200.txt\tS-midnight\n");
  EXPECT_FALSE(message.isVisible());
}

// The failed write comes back as an exception naming the file. The mark stays empty so the row is
// tried again, and the timer stays armed.
TEST_F(ScheduledExportTest, AFileThatCannotBeWrittenKeepsItsMarkAndIsReported) {
  Add(data.LAMSTAB(), At(2026, 12, 9, 11, 0), "M1");
  // A folder that exists but takes no files, for any user.
  Apply("/proc", 48);
  try {
    settings.ImmediateBackupbtnClick();
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("MASK_202612101200.txt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Mark("Mask"), "");
  EXPECT_FALSE(message.isVisible());
  EXPECT_NE(settings.BackUpTimer(), 0u);
}

// The missing folder is reported through the scripted UI's message box, not the message form. The
// tick still arms the next run a day later.
TEST_F(ScheduledExportTest, AMissingFolderWritesNothingMovesNoMarkAndRearms) {
  Add(data.PLATETAB(), At(2026, 12, 9, 11, 0), "P1");
  // A folder stored on another machine is shown as it stands and found missing.
  Apply("D:\\Exports\\QC", 48);
  EXPECT_EQ(settings.DestPathEdit->text().toStdString(), "D:\\Exports\\QC");
  clock.Advance(settings.BackUpInterval());
  EXPECT_EQ(ui.RunDueTimers(), 1u);
  const auto messages = ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Folder missing");
  EXPECT_EQ(Mark("Plate"), "");
  EXPECT_FALSE(std::filesystem::exists("D:\\Exports\\QC"));
  EXPECT_NE(settings.BackUpTimer(), 0u);
  EXPECT_EQ(settings.BackUpInterval(), 86400000u);
}

}  // namespace
}  // namespace app
