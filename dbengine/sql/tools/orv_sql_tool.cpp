/*
 * Runs the orvsql command inside the calling process, writing to the streams it is given.
 * ParseOptions turns the arguments into an Options record and reads each script file as it goes.
 * Run then opens every --load TSV file, and opens the --db file (creating it if it is missing) or
 * uses MEMORY. It creates and fills the loaded tables, adds the indexes, prints the --filter table
 * if one was asked for, and runs each SQL text in argument order. RunQuery decides for each text
 * whether to dump a result set or execute it.
 */
#include "dbengine/sql/tools/orv_sql_tool.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"

namespace orv::tools {

namespace {

// The name the --db file is registered under; queries and tables then address it by this name
// instead of MEMORY.
constexpr char kDatabaseName[] = "orvsql";
constexpr char kUsage[] =
    "usage: orvsql [--db FILE] [--load TABLE SPEC TSV]... [--index TABLE NAME FIELDS]...\n"
    "              [--filter TABLE CONDITION] [--changes] [--keep-going] [-e SQL | SCRIPT]...\n"
    "  --changes     print \"changes: N\" (the rows changed) after each text without rows\n"
    "  --keep-going  report a failing text on stderr, run the rest, and end with 1\n";

struct LoadStep {
  std::string Table, Spec, File;
};
struct IndexStep {
  std::string Table, Name, Fields;
};

// What one invocation asks for, in the order given.
struct Options {
  std::string Database;  // empty: MEMORY
  std::vector<LoadStep> Loads;
  std::vector<IndexStep> Indexes;
  // Marks that --filter was given, so a second one can be refused and a run with only a filter
  // still counts as something to do.
  bool HasFilter = false;
  std::string FilterTable, Condition;
  std::vector<std::string> Texts;  // -e texts and script contents, in order
  bool Changes = false;
  bool KeepGoing = false;
};

// Gives the whole content of a script file; a file that cannot be opened raises std::runtime_error
// naming it.
std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + Name + "'");
  // A file of known size is read in one piece: a script of a million statements is then not
  // copied through a growing stream buffer. A pipe has no size and is read as a stream.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size > 0) {
    std::string text(static_cast<size_t>(size), '\0');
    in.seekg(0, std::ios::beg);
    in.read(text.data(), size);
    if (in.bad()) throw std::runtime_error("cannot read '" + Name + "'");
    // A file cut short meanwhile gives what it has, as a stream would.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
  }
  // Reached for an empty file or a stream without a size; the failed tellg may have set the fail
  // state, and without clear() the seek and copy below would do nothing.
  in.clear();
  in.seekg(0, std::ios::beg);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Options ParseOptions(const std::vector<std::string>& Args) {
  Options o;
  size_t i = 0;
  // Takes the count values after the option at i and moves i past them. With Args
  // {"--load","t","s"}, i 0 and count 3: 0+3 >= 3, so UsageError. With a fourth argument the
  // values are Args[1..3] and i becomes 4.
  const auto take = [&](const std::string& option, size_t count) {
    if (i + count >= Args.size()) throw UsageError(option + " takes " + std::to_string(count) + " arguments");
    std::vector<std::string> values(Args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    Args.begin() + static_cast<std::ptrdiff_t>(i + count) + 1);
    i += count + 1;
    return values;
  };
  while (i < Args.size()) {
    const std::string option = Args[i];
    if (option == "--db") {
      // A second --db is refused rather than silently replacing the first.
      if (!o.Database.empty()) throw UsageError("--db given twice");
      o.Database = take(option, 1)[0];
    } else if (option == "--load") {
      const auto v = take(option, 3);
      o.Loads.push_back({v[0], v[1], v[2]});
    } else if (option == "--index") {
      const auto v = take(option, 3);
      o.Indexes.push_back({v[0], v[1], v[2]});
    } else if (option == "--filter") {
      if (o.HasFilter) throw UsageError("--filter given twice");
      const auto v = take(option, 2);
      o.HasFilter = true;
      o.FilterTable = v[0];
      o.Condition = v[1];
    } else if (option == "--changes") {
      o.Changes = true;
      ++i;
    } else if (option == "--keep-going") {
      o.KeepGoing = true;
      ++i;
    } else if (option == "-e") {
      if (i + 1 >= Args.size()) throw UsageError("-e needs an SQL text");
      o.Texts.push_back(Args[i + 1]);
      i += 2;
    } else if (option.size() > 1 && option[0] == '-') {
      throw UsageError("unknown option '" + option + "'");
    } else {
      // Scripts are read while parsing, so a missing one raises before any table is created.
      o.Texts.push_back(ReadFile(option));
      ++i;
    }
  }
  // Loads and indexes alone are refused: at least a filter or one SQL text must be given.
  if (!o.HasFilter && o.Texts.empty()) throw UsageError("nothing to do: no --filter, -e or script");
  return o;
}

// Gives an unopened table component bound to the database; callers then create, open or index it.
std::unique_ptr<TORVTable> TableOf(const std::string& DatabaseName, const std::string& TableName) {
  auto table = std::make_unique<TORVTable>();
  table->SetName(TableName);
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(TableName);
  return table;
}

// Opened as a result set: the first word is SELECT, or the text starts with "(".
bool ProducesRows(const std::string& Sql) {
  // Skips leading blanks, then uppercases the leading letters: "  select *" gives "SELECT" and is
  // opened; "(SELECT ..." is opened; "insert ..." is executed.
  size_t i = 0;
  while (i < Sql.size() && std::isspace(static_cast<unsigned char>(Sql[i]))) ++i;
  if (i < Sql.size() && Sql[i] == '(') return true;
  std::string word;
  while (i < Sql.size() && std::isalpha(static_cast<unsigned char>(Sql[i])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(Sql[i++])));
  return word == "SELECT";
}

void RunQuery(const std::string& Database, const std::string& Sql, bool Changes, std::ostream& Out) {
  TORVQuery query;
  query.SetDatabaseName(Database);
  query.SetSQL(Sql);
  // Texts that give no rows are executed; their changed-row count is printed only with --changes.
  if (!ProducesRows(Sql)) {
    query.ExecSQL();
    if (Changes) Out << "changes: " << query.RowsAffected() << "\n";
    return;
  }
  query.Open();
  DumpRows(query, Out);
  // A blank line follows each result set, to separate consecutive ones in the output.
  Out << "\n";
  query.Close();
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  const Options o = ParseOptions(Args);
  // Every TSV file is opened before anything is created, so that a missing one changes nothing.
  std::vector<std::ifstream> inputs;
  for (const LoadStep& load : o.Loads) {
    inputs.emplace_back(load.File, std::ios::binary);
    if (!inputs.back()) throw std::runtime_error("cannot open '" + load.File + "'");
  }
  // Declared before the database, so as locals they are destroyed after it.
  TRunningEngine engine;
  TORVScopedExpressionEngine expressions;
  std::unique_ptr<TORVDatabase> db;
  std::string database = "MEMORY";
  if (!o.Database.empty()) {
    database = kDatabaseName;
    db = std::make_unique<TORVDatabase>(nullptr);
    db->SetDatabaseName(kDatabaseName);
    db->SetDatabaseFileName(o.Database);
    db->SetMultiUser(true);
    db->SetSilentMode(true);
    // An existing file is opened as it stands; only a missing one is created first.
    if (!std::filesystem::exists(o.Database)) db->CreateDatabase();
    db->Open();
  }
  // inputs[i] belongs to Loads[i]: both were filled in the same order.
  for (size_t i = 0; i < o.Loads.size(); ++i) {
    std::unique_ptr<TORVTable> table = TableOf(database, o.Loads[i].Table);
    AddColumns(table->AdvFieldDefs(), o.Loads[i].Spec);
    table->CreateTable();
    LoadRows(*table, inputs[i]);
    table->Close();
  }
  // Indexes run after every load, so one can name a table loaded by a later --load argument.
  for (const IndexStep& index : o.Indexes) {
    std::unique_ptr<TORVTable> table = TableOf(database, index.Table);
    table->AddIndex(index.Name, index.Fields, {});
  }
  if (o.HasFilter) {
    std::unique_ptr<TORVTable> table = TableOf(database, o.FilterTable);
    table->Open();
    table->SetFilterText(o.Condition);
    table->SetFiltered(true);
    DumpRows(*table, Out);
    table->Close();
  }
  int result = 0;
  // With --keep-going a failing text is reported and the rest still run. For three texts where the
  // second fails, the third runs and the result is 1. Without it, the first failure propagates out
  // of Run.
  for (const std::string& text : o.Texts) {
    try {
      RunQuery(database, text, o.Changes, Out);
    } catch (const std::exception& e) {
      if (!o.KeepGoing) throw;
      Err << e.what() << "\n";
      result = 1;
    }
  }
  return result;
}

}  // namespace

// The entry point. Run is passed to RunReportingErrors together with the tool name, the usage text
// and Err.
int RunOrvSql(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  return RunReportingErrors("orvsql", kUsage, Err, [&] { return Run(Args, Out, Err); });
}

}  // namespace orv::tools
