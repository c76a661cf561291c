/*
 * The orvtool command line: RunOrvTool hands the arguments to Run inside RunReportingErrors, which
 * turns a thrown UsageError into its message plus the usage text and any other std::exception into
 * its message, each with exit code 1. Run checks the command, then the database argument, then the
 * table argument, and each command branch starts a TRunningEngine before it touches the file.
 * Load, dump and count move rows as tab-separated lines through AddColumns, LoadRows and DumpRows.
 * A result of 2 means check found damage or repair was not whole.
 */
#include "dbengine/access/tools/orv_tool.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/base/cp1252.h"

namespace orv::tools {

namespace {

// Both DatabaseOf and TableOf use this name, and that is how a table finds its database, so the
// two must stay equal.
constexpr char kDatabaseName[] = "orvtool";
constexpr char kUsage[] =
    "usage: orvtool create DB\n"
    "       orvtool load DB TABLE SPEC [TSV]\n"
    "       orvtool dump DB TABLE [--index NAME]\n"
    "       orvtool count DB TABLE\n"
    "       orvtool copy DB TABLE NEWTABLE [DESTDB]\n"
    "       orvtool compact DB\n"
    "       orvtool check DB\n"
    "       orvtool repair DB\n"
    "       orvtool exportsql DB TABLE [--structure] [--data] [--names]\n";


// The tool's database component of the file, not opened.
std::unique_ptr<TORVDatabase> DatabaseOf(const std::string& FileName) {
  auto db = std::make_unique<TORVDatabase>(nullptr);
  db->SetDatabaseName(kDatabaseName);
  db->SetDatabaseFileName(FileName);
  db->SetSilentMode(true);
  return db;
}

// Every table command opens its database here, as multi-user; check does not, and asks for the
// file exclusively instead.
std::unique_ptr<TORVDatabase> OpenDatabase(const std::string& FileName) {
  std::unique_ptr<TORVDatabase> db = DatabaseOf(FileName);
  db->SetMultiUser(true);
  db->Open();
  return db;
}

// The table is only bound by kDatabaseName, so a database component of that name must be open
// before the table is opened or created.
std::unique_ptr<TORVTable> TableOf(const std::string& TableName) {
  auto table = std::make_unique<TORVTable>();
  table->SetName(TableName);
  table->SetDatabaseName(kDatabaseName);
  table->SetTableName(TableName);
  return table;
}

// Strips spaces and tabs from both ends, and an all-blank string gives empty: "  a b\t" gives "a
// b".
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Rejects an unknown command before it counts arguments, so "orvtool frob" reports the unknown
// command and not a missing database. It returns the exit code and reports every error by
// throwing.
int Run(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out, std::ostream& Err) {
  if (Args.empty()) throw UsageError("missing command");
  const std::string& command = Args[0];
  static const std::vector<std::string> kCommands = {"create",  "load",   "dump",     "count",
                                                     "copy",    "compact", "check",  "repair", "exportsql"};
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end())
    throw UsageError("unknown command '" + command + "'");
  if (Args.size() < 2) throw UsageError("missing database");
  const std::string& file = Args[1];
  if (command == "create") {
    if (Args.size() != 2) throw UsageError("create takes the database only");
    TRunningEngine engine;
    DatabaseOf(file)->CreateDatabase();
    return 0;
  }
  // Both commands work on a component that is not opened, and the database call itself takes care
  // of the file.
  if (command == "compact" || command == "repair") {
    if (Args.size() != 2) throw UsageError(command + " takes the database only");
    TRunningEngine engine;
    std::unique_ptr<TORVDatabase> db = DatabaseOf(file);
    if (command == "compact") {
      db->CompactDatabase();
      return 0;
    }
    // What the repair met on its way; empty when the copy went through without a problem.
    const std::string log = db->RepairDatabase();
    if (!db->RepairReplacedFile()) {
      // No copy was made (the new file could not be created, say): the file is as it was.
      Err << "orvtool: the repair made no copy, the file is unchanged: " << log
          << (log.empty() || log.back() == '\n' ? "" : "\n");
      return 1;
    }
    // The log goes to Out only once the copy has replaced the file.
    Out << log;
    // Exit 0 needs both lists empty; any shortfall or mend leads to the messages below and exit 2.
    if (db->CopyShortfalls().empty() && db->RepairMends().empty()) return 0;
    // A table left out or carried over in part, or something else the repair changed: the
    // damaged file stays beside the repaired one, and the result says the repair is not whole.
    for (const TORVCopyShortfall& s : db->CopyShortfalls()) {
      // Named is reported even for a table that was carried over whole.
      if (s.Named > 0)
        Err << "orvtool: table " << s.TableName << ": " << s.Named
            << (s.Named == 1 ? " record carried over as it reads disagrees" : " records carried over as they read disagree")
            << " with an index of the damaged file (named above)\n";
      if (!s.LeftBehind) continue;
      std::string what = "left out";
      // Kept 5 and Held 8 gives "5 records kept of 8", and Kept 8 and Held 8 gives "its 8 records
      // kept, some records or values left behind". Kept 5 with Held negative gives "5 records
      // kept", and a negative Kept leaves "left out".
      if (s.Kept >= 0 && s.Held >= 0 && s.Kept < s.Held)
        what = std::to_string(s.Kept) + " records kept of " + std::to_string(s.Held);
      else if (s.Kept >= 0 && s.Held >= 0)
        what = "its " + std::to_string(s.Kept) + " records kept, some records or values left behind";
      else if (s.Kept >= 0)
        what = std::to_string(s.Kept) + " records kept";
      Err << "orvtool: table " << s.TableName << " was not carried over whole: " << what << "\n";
    }
    for (const std::string& m : db->RepairMends()) Err << "orvtool: " << m << "\n";
    Err << "orvtool: the damaged file is kept as '" << db->KeptDatabaseFileName() << "'\n";
    return 2;
  }
  if (command == "check") {
    if (Args.size() != 2) throw UsageError("check takes the database only");
    TRunningEngine engine;
    // Exclusive: what another process wrote meanwhile would show as damage.
    std::unique_ptr<TORVDatabase> db = DatabaseOf(file);
    db->SetExclusive(true);
    // A file that holds a commit left unfinished that no journal can put back is opened as it
    // is, to be reported: nothing of it or of its journal changes.
    db->SetOpenAsFound(true);
    db->Open();
    // The disk data is reached through a local session, and anything else, such as another kind of
    // session, fails as not a database file.
    const auto* local = dynamic_cast<const TORVLocalSession*>(db->Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    if (!data) throw std::runtime_error("'" + file + "' is not a database file");
    // A file that cannot be had alone is opened for reading beside the others instead.
    if (!data->GetDiskPageManager() || !data->GetDiskPageManager()->Exclusive() || data->FReadOnly)
      throw std::runtime_error("Cannot check '" + file +
                               "': another connection has it open, or it cannot be written. The check needs the "
                               "file to itself");
    // CheckDatabase reads the open file's disk data directly, and its report text goes to Out
    // whether or not it is Ok.
    const DatabaseCheckReport report = CheckDatabase(*data);
    Out << report.Text();
    // Damage found gives exit 2, so a caller can tell it apart from a failure to run, which gives
    // 1.
    return report.Ok() ? 0 : 2;
  }
  // Each command from here on takes a table as its third argument.
  if (Args.size() < 3) throw UsageError("missing table");
  const std::string& table_name = Args[2];
  if (command == "load") {
    if (Args.size() != 4 && Args.size() != 5) throw UsageError("load takes DB TABLE SPEC [TSV]");
    std::ifstream file_in;
    // The TSV file is opened before the engine starts, so a bad path fails before the database is
    // touched.
    if (Args.size() == 5) {
      file_in.open(Args[4], std::ios::binary);
      if (!file_in) throw std::runtime_error("cannot open '" + Args[4] + "'");
    }
    TRunningEngine engine;
    std::unique_ptr<TORVTable> table = TableOf(table_name);
    // The columns must be defined before CreateTable, and a bad SPEC throws before the database is
    // opened.
    AddColumns(table->AdvFieldDefs(), Args[3]);
    std::unique_ptr<TORVDatabase> db = OpenDatabase(file);
    table->CreateTable();
    // Rows come from the named file when one is given, otherwise from In.
    const int64_t rows = LoadRows(*table, Args.size() == 5 ? file_in : In);
    table->Close();
    Out << rows << "\n";
    return 0;
  }
  if (command == "dump") {
    std::string index;
    // With exactly five arguments and "--index", rows come out in that index's order, while an
    // empty index name leaves the table's default order.
    if (Args.size() == 5 && Args[3] == "--index") {
      index = Args[4];
    } else if (Args.size() != 3) {
      throw UsageError("dump takes DB TABLE [--index NAME]");
    }
    TRunningEngine engine;
    std::unique_ptr<TORVDatabase> db = OpenDatabase(file);
    std::unique_ptr<TORVTable> table = TableOf(table_name);
    table->SetIndexName(index);
    table->Open();
    DumpRows(*table, Out);
    table->Close();
    return 0;
  }
  if (command == "count") {
    if (Args.size() != 3) throw UsageError("count takes DB TABLE");
    TRunningEngine engine;
    std::unique_ptr<TORVDatabase> db = OpenDatabase(file);
    std::unique_ptr<TORVTable> table = TableOf(table_name);
    table->Open();
    Out << table->RecordCount() << "\n";
    table->Close();
    return 0;
  }
  if (command == "copy") {
    if (Args.size() != 4 && Args.size() != 5) throw UsageError("copy takes DB TABLE NEWTABLE [DESTDB]");
    TRunningEngine engine;
    std::unique_ptr<TORVDatabase> db = OpenDatabase(file);
    std::unique_ptr<TORVTable> table = TableOf(table_name);
    std::string log;
    bool cont = true;
    // Any text left in log counts as failure and is thrown, which RunReportingErrors prints with
    // exit 1.
    table->CopyTable(Args[3], log, cont, Args.size() == 5 ? Args[4] : std::string(), {}, false, false, true, 0, 100);
    if (!log.empty()) throw std::runtime_error(log);
    return 0;
  }
  if (command == "exportsql") {
    TRunningEngine engine;
    std::unique_ptr<TORVDatabase> db = OpenDatabase(file);
    std::unique_ptr<TORVTable> table = TableOf(table_name);
    TORVExportToSqlOptions& options = table->ExportToSqlOptions();
    // The first flag clears both Structure and Data, so the flags pick exactly what is exported,
    // while with no flags the component's own defaults stand. "--names" alone gives Data and field
    // names in the inserts, with no structure.
    bool chosen = false;
    for (size_t i = 3; i < Args.size(); ++i) {
      if (!chosen) {
        options.Structure = false;
        options.Data = false;
        chosen = true;
      }
      if (Args[i] == "--structure") {
        options.Structure = true;
      } else if (Args[i] == "--data") {
        options.Data = true;
      } else if (Args[i] == "--names") {
        options.Data = true;
        options.FieldNamesInInserts = true;
      } else {
        throw UsageError("exportsql takes DB TABLE [--structure] [--data] [--names]");
      }
    }
    Out << table->ExportToSQL();
    return 0;
  }
  // Reached only if kCommands lists a command that has no branch above.
  throw UsageError("unknown command '" + command + "'");
}

}  // namespace

// Parses a comma-separated "name:TYPE" or "name:TYPE(size)" list. Because the loop runs while pos
// <= size, a trailing comma or an empty Spec yields an empty item, which throws as having no type.
void AddColumns(TORVAdvFieldDefs& Defs, const std::string& Spec) {
  size_t pos = 0;
  while (pos <= Spec.size()) {
    size_t end = Spec.find(',', pos);
    if (end == std::string::npos) end = Spec.size();
    const std::string item = Trim(Spec.substr(pos, end - pos));
    pos = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("column '" + item + "' has no type (name:TYPE)");
    const std::string name = Trim(item.substr(0, colon));
    std::string type = Trim(item.substr(colon + 1));
    int32_t size = 0;
    // "S:VARCHAR(20)" finds '(' at 7 and ')' at 10, which is the last character, so size becomes
    // 20 and type becomes "VARCHAR". Text after ')' throws.
    if (const size_t open = type.find('('); open != std::string::npos) {
      const size_t close = type.find(')', open);
      if (close == std::string::npos || close + 1 != type.size())
        throw std::invalid_argument("column '" + name + "': unclosed size in '" + type + "'");
      const std::string digits = type.substr(open + 1, close - open - 1);
      // The nine-digit cap keeps std::stoi within int range, since 999,999,999 fits.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        throw std::invalid_argument("column '" + name + "': invalid size '" + digits + "'");
      size = std::stoi(digits);
      type = Trim(type.substr(0, open));
    }
    TORVAdvancedFieldType aft = aftUnknown;
    if (!SQLNameToAdvancedFieldType(type, aft)) throw std::invalid_argument("column '" + name + "': unknown type '" + type + "'");
    // The size is 0 when no parenthesis was given.
    Defs.Add(EngineName(name, TORVNameKind::Field), aft, size, false);
  }
}

// Opens Table itself. Each line must split into exactly FieldCount fields, and errors name the
// 1-based line, which equals rows + 1 because every accepted line adds one row.
int64_t LoadRows(TORVTable& Table, std::istream& In) {
  Table.Open();
  const int columns = Table.FieldCount();
  std::string line;
  int64_t rows = 0;
  while (std::getline(In, line)) {
    const std::vector<TsvField> fields = TsvSplit(line);
    if (static_cast<int>(fields.size()) != columns)
      throw std::invalid_argument("line " + std::to_string(rows + 1) + ": " + std::to_string(fields.size()) +
                                  " fields, the table has " + std::to_string(columns));
    Table.Append();
    try {
      for (int i = 0; i < columns; ++i) ParseTsvValue(*Table.Fields()[i], fields[static_cast<size_t>(i)]);
      Table.Post();
    } catch (const std::exception& e) {
      // Cancel drops only the failed append, and rows already posted stay in the table.
      Table.Cancel();
      throw std::invalid_argument("line " + std::to_string(rows + 1) + ": " + e.what());
    }
    ++rows;
  }
  return rows;
}

// Writes one line per record from First to Eof, in the dataset's current order, with the fields
// joined by tabs and formatted by FormatTsvValue.
void DumpRows(platform::data::TDataSet& DataSet, std::ostream& Out) {
  const int columns = DataSet.FieldCount();
  std::string line;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    line.clear();
    for (int i = 0; i < columns; ++i) {
      if (i > 0) line += '\t';
      line += FormatTsvValue(*DataSet.Fields()[i]);
    }
    line += '\n';
    Out << line;
  }
}

// Returns Body's result, or 1 after any UsageError or std::exception. Only a usage error also
// prints Usage and the Program prefix.
int RunReportingErrors(const char* Program, const char* Usage, std::ostream& Err, const std::function<int()>& Body) {
  try {
    return Body();
  } catch (const UsageError& e) {
    Err << Program << ": " << e.what() << "\n" << Usage;
  } catch (const std::exception& e) {
    Err << e.what() << "\n";
  }
  return 1;
}

// Any other exception type passes out of here to the caller.
int RunOrvTool(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out, std::ostream& Err) {
  return RunReportingErrors("orvtool", kUsage, Err, [&] { return Run(Args, In, Out, Err); });
}

}  // namespace orv::tools
