// The manuals against the running program: every caption a manual prints in bold is a text the
// program shows in that manual's language (a menu entry, a button's caption or tool tip, a tab,
// a label, a window title, a cell of a fixed table), so that a renamed control or a changed
// language file cannot leave the manual behind unnoticed. The texts each window shows are left
// in test-output/app/shown-texts-<language>.txt for an outsider to compare with the manuals.
// The archive's own tables and columns, which a manual names in bold after "archive table" or
// "archive column" ("Archivtabelle", "Archivspalte"), are names of the archive file instead:
// the name a database tool is given, not the archive window's tab that shows the table.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/about.h"
#include "app/frm_connect.h"
#include "app/fft_from.h"
#include "app/hr_main.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/tests/running_program.h"
#include "app/tools/manual_markup.h"
#include "archive/create_pdf_parameter.h"
#include "archive/hr_db.h"
#include "capture/preview.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tests/loopback_client.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A caption as the manual names it: the accelerator's "&" and surrounding blanks gone.
std::string Plain(const QString& text) {
  QString t = text;
  t.remove(QRegularExpression("&(?!&)"));
  t.replace("&&", "&");
  return t.trimmed().toStdString();
}

// Everything a window shows as text of its own: captions, tool tips, tab texts, titles, menu
// entries, fixed table cells, list and choice items. Each with where it was found.
class ShownTexts {
 public:
  void Add(const std::string& where, const QString& text) {
    const std::string t = Plain(text);
    if (t.empty()) return;
    texts_[t].insert(where);
  }
  void AddWindow(const std::string& window, QWidget& w) {
    Add(window + " title", w.windowTitle());
    std::vector<QObject*> objects{&w};
    for (QObject* o : w.findChildren<QObject*>()) objects.push_back(o);
    for (QObject* o : objects) {
      const std::string at = window + " " + o->objectName().toStdString();
      if (auto* a = qobject_cast<QAction*>(o)) {
        Add(at, a->text());
        Add(at + " tip", a->toolTip());
        Add(at + " key", a->shortcut().toString(QKeySequence::NativeText));
      } else if (auto* m = qobject_cast<QMenu*>(o)) {
        Add(at, m->title());
      } else if (auto* l = qobject_cast<QLabel*>(o)) {
        Add(at, l->text());
      } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        Add(at, b->text());
      } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        Add(at, g->title());
      } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < tabs->count(); ++i) Add(at + " tab", tabs->tabText(i));
      } else if (auto* table = qobject_cast<QTableWidget*>(o)) {
        for (int r = 0; r < table->rowCount(); ++r)
          for (int c = 0; c < table->columnCount(); ++c)
            if (table->item(r, c)) Add(at + " cell", table->item(r, c)->text());
      } else if (auto* list = qobject_cast<QListWidget*>(o)) {
        for (int i = 0; i < list->count(); ++i) Add(at + " item", list->item(i)->text());
      } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        for (int i = 0; i < combo->count(); ++i) Add(at + " item", combo->itemText(i));
      } else if (auto* view = qobject_cast<QAbstractItemView*>(o); view && view->model()) {
        // The column titles of a grid bound to an archive table.
        const QAbstractItemModel& model = *view->model();
        for (int c = 0; c < model.columnCount(); ++c) Add(at + " column", model.headerData(c, Qt::Horizontal).toString());
      }
      if (auto* widget = qobject_cast<QWidget*>(o)) Add(at + " tip", widget->toolTip());
    }
  }
  // The texts of a language file, which the windows show in some state (a result's captions,
  // the statistic's rows): the file's own lines, its section names left out.
  void AddLanguageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool section = !line.empty() && line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
      if (!section) Add("language file", QString::fromStdString(line));
    }
  }
  bool Has(const std::string& text) const { return texts_.count(text) > 0; }
  void Write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [text, where] : texts_) {
      out << text << "\t";
      for (const std::string& w : where) out << " [" << w << "]";
      out << "\n";
    }
  }

 private:
  std::map<std::string, std::set<std::string>> texts_;
};

// What a bold run of a manual names: a caption the program shows, or a table or a column of
// the archive file.
enum class Named { Caption, ArchiveTable, ArchiveColumn };

struct BoldRun {
  std::string text;
  int line;
  Named kind;
};

// What the bold runs after a run of plain text name. A bold run directly after "archive table"
// or "archive column", or after one of them and a short phrase ("the archive table of its
// analysis page: **MASK**"), names the archive's own table or column; so does each further
// bold run of the same list ("**MASK**, **PLATE** or **FILM**"). Anything else names a caption.
Named NamedAfter(const std::string& plain, Named before) {
  static const std::regex kListGlue(R"(^(,|,? (or|and|oder|und)) $)");
  static const std::regex kTableCue(R"((archive tables?|archivtabellen?)[^.,;:()]*:? ?$)", std::regex::icase);
  static const std::regex kColumnCue(R"((archive columns?|archivspalten?)[^.,;:()]*:? ?$)", std::regex::icase);
  if (before != Named::Caption && std::regex_match(plain, kListGlue)) return before;
  if (std::regex_search(plain, kTableCue)) return Named::ArchiveTable;
  if (std::regex_search(plain, kColumnCue)) return Named::ArchiveColumn;
  return Named::Caption;
}

// The bold runs of a manual with the line they stand on and what they name.
std::vector<BoldRun> BoldRuns(const std::string& language) {
  const std::string path = std::string(QUIRVEL_MANUAL_SOURCES) + "/" + language + ".txt";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const manual::Source source = manual::ParseSource(text.str(), language + ".txt");
  std::vector<BoldRun> bold;
  auto take = [&](const manual::Inline& runs, int line) {
    Named kind = Named::Caption;
    for (const manual::Span& s : runs) {
      if (s.bold) bold.push_back({s.text, line, kind});
      else kind = NamedAfter(s.text, kind);
    }
  };
  for (const manual::Block& b : source.blocks) {
    take(b.text, b.line);
    for (const auto& row : b.rows)
      for (const manual::Inline& cell : row) take(cell, b.line);
  }
  return bold;
}

class ManualCaptionsTest : public ::testing::TestWithParam<const char*>, public test::RunningProgram {
 protected:
  ManualCaptionsTest() {
    // Without a zero reference image, so that its button shows what it shows then.
    fs::remove(home / "background.zph");
    Start();
  }

  // The texts of every window of the program once each has taken the language's texts.
  ShownTexts Collect() {
    Program& p = *program;
    p.FrmSettings->FormActivate();
    p.HRDBFrm->FormActivate();
    p.PDFParam->SetLanguage();
    p.FrmConnect->FormActivate();
    ShownTexts shown;
    auto status = [&] {
      for (int i = 0; i < 9; ++i) shown.Add("main status " + std::to_string(i), p.HRMainFrm->StatusBar1->PanelText(i));
    };
    status();
    // The result server switched on, then with a client: the status panel's states and the
    // table of clients. On loopback at any free port.
    TFrmSettings& settings = *p.FrmSettings;
    settings.Server().DefaultPort = 0;
    settings.Server().BindAddress = "127.0.0.1";
    settings.TCPIPActivate->click();
    EXPECT_TRUE(settings.Server().Active());
    status();
    {
      platform::net::test_support::LoopbackClient client(settings.Server().Port());
      // The connection's handlers hand their window work to the GUI thread.
      EXPECT_TRUE(test::PumpUntil([&] {
        ui.ProcessPending();
        return p.HRMainFrm->StatusBar1->PanelText(7) == "TCPIP-con";
      }));
      status();
      shown.AddWindow("settings", settings);
    }
    settings.TCPIPActivate->click();
    shown.AddWindow("main", *p.HRMainFrm);
    shown.AddWindow("settings", *p.FrmSettings);
    shown.AddWindow("archive", *p.HRDBFrm);
    shown.AddWindow("report", *p.PDFParam);
    shown.AddWindow("camera", *p.FrmPreview);
    shown.AddWindow("fft", *p.FFTForm);
    shown.AddWindow("profiles", *p.FrmConnect);
    shown.AddWindow("about", *p.AboutFrm);
    return shown;
  }
};

// Bold runs that name no control: the labels of the notes, and the word the manual's
// conventions print in bold to show how captions look.
const std::set<std::string> kNoCaptions = {"Tip:", "Note:", "bold", "Tipp:", "Hinweis:", "fett"};

// Table name -> its columns, of every table of a database component's file.
using TableColumns = std::map<std::string, std::set<std::string>>;
void AddTablesOf(orv::TORVDatabase& db, TableColumns& tables) {
  const bool connected = db.Connected();
  if (!connected) db.Open();
  std::vector<std::string> names;
  db.GetTablesList(names);
  for (const std::string& name : names) {
    orv::TORVTable t;
    t.SetDatabaseName(db.DatabaseName());
    t.SetTableName(name);
    t.Open();
    for (int i = 0; i < t.FieldCount(); ++i) tables[name].insert(t.Fields()[i]->FieldName());
    t.Close();
  }
  if (!connected) db.Close();
}

TEST_P(ManualCaptionsTest, EveryBoldCaptionIsATextTheProgramShows) {
  const std::string language = GetParam();
  SwitchLanguage(language);
  ASSERT_EQ(program->HRMainFrm->st.Sprache, language);
  ShownTexts shown = Collect();
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT);
  fs::create_directories(out);
  shown.Write(out + "/shown-texts-" + language + ".txt");

  shown.AddLanguageFile(home / ("LANGUAGE/" + language + ".txt"));
  const auto bold = BoldRuns(language);
  ASSERT_GT(bold.size(), 100u);
  for (const auto& [text, line, kind] : bold) {
    if (kNoCaptions.count(text) || kind != Named::Caption) continue;
    // A menu path names each of its steps.
    size_t start = 0;
    while (true) {
      const size_t gt = text.find(" > ", start);
      const std::string step = text.substr(start, gt == std::string::npos ? std::string::npos : gt - start);
      EXPECT_TRUE(shown.Has(step)) << language << ".txt line " << line << ": **" << text << "** (\"" << step
                                   << "\") is no text the program shows";
      if (gt == std::string::npos) break;
      start = gt + 3;
    }
  }
}

// Every table and column a manual names as the archive's own exists in the archive: in the
// template every archive file is copied from (DATABASE/QUIRVEL.GEN, opened here with our
// engine), or among the tables the program's first open adds to the archive it opened from
// that template (FILM, BACKUP). The archive window's tab STRUCTURE, for one, shows the table
// SPLATE: a manual that named STRUCTURE as the table would send a reader's SELECT to nothing.
TEST_P(ManualCaptionsTest, EveryArchiveTableAndColumnInBoldIsOneOfTheArchiveFile) {
  const std::string language = GetParam();
  TableColumns tables;
  {
    orv::TORVDatabase templ(nullptr);
    templ.SetDatabaseName("MANUALTEMPLATE");
    templ.SetDatabaseFileName(home / "DATABASE/QUIRVEL.GEN");
    templ.SetReadOnly(true);
    AddTablesOf(templ, tables);
  }
  ASSERT_FALSE(tables.empty()) << "no tables in the template";
  archive::THRDBData& archive = program->HRDBFrm->Data;
  ASSERT_TRUE(archive.Connected());
  AddTablesOf(archive.HRDatabase(), tables);
  std::string known;
  for (const auto& [name, columns] : tables) known += " " + name;

  std::set<std::string> named;
  for (const auto& [text, line, kind] : BoldRuns(language)) {
    if (kind == Named::ArchiveTable) {
      named.insert(text);
      EXPECT_TRUE(tables.count(text)) << language << ".txt line " << line << ": **" << text
                                      << "** is no table of the archive; it has" << known;
    } else if (kind == Named::ArchiveColumn) {
      bool found = false;
      for (const auto& [name, columns] : tables) found = found || columns.count(text) > 0;
      EXPECT_TRUE(found) << language << ".txt line " << line << ": **" << text << "** is no column of the archive";
    }
  }
  // Each table the archive window's tabs show is named where the manual says what it stores.
  for (orv::TORVTable* t : {&archive.LAMSTAB(), &archive.PLATETAB(), &archive.SPLATETAB(), &archive.FILMTAB()})
    EXPECT_TRUE(named.count(t->TableName())) << language << ".txt never names the archive table " << t->TableName();
}

INSTANTIATE_TEST_SUITE_P(Languages, ManualCaptionsTest, ::testing::Values("English", "German"));

}  // namespace
}  // namespace app
