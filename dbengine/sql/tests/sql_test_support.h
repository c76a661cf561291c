#pragma once
// What the statement tests share: a query over the engine's built-in MEMORY and TEMP
// databases that runs SQL through the statement processor, tables with the same rows in the
// engine and in SQLite, and results read as rows of cells that compare numbers with a
// relative tolerance.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace orv::testing {


// NULL, an integer, a double or a text.
using Cell = std::variant<std::monostate, int64_t, double, std::string>;
using Rows = std::vector<std::vector<Cell>>;

// Body with the engine and its expression engine running in this process, stopped afterwards
// whether Body returns or raises: orvtool and orvsql, run in the process too, start their own
// and need it stopped.
template <class F>
void InProcess(F&& Body) {
  TORVEngine engine;
  engine.Startup();
  {
    TORVScopedExpressionEngine expressions;
    try {
      Body();
    } catch (...) {
      engine.Shutdown();
      throw;
    }
  }
  engine.Shutdown();
}

// The database component of File under Name, opened multi-user or single-user, without
// messages to answer.
inline std::unique_ptr<TORVDatabase> OpenDatabaseFile(const std::string& Name, const std::string& File,
                                                      bool MultiUser) {
  auto database = std::make_unique<TORVDatabase>(nullptr);
  database->SetDatabaseName(Name);
  database->SetDatabaseFileName(File);
  database->SetMultiUser(MultiUser);
  database->SetSilentMode(true);
  database->Open();
  return database;
}

// The text without leading and trailing blanks, tabs and carriage returns.
inline std::string Trim(std::string s) {
  const size_t b = s.find_first_not_of(" \t\r");
  const size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

inline std::string CellText(const Cell& c) {
  if (std::holds_alternative<std::monostate>(c)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&c)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&c)) {
    char b[64];
    // -0 is 0 (SQLite keeps no negative zero), so that it sorts where 0 does.
    std::snprintf(b, sizeof b, "%.17g", *d == 0 ? 0.0 : *d);
    return b;
  }
  return "'" + std::get<std::string>(c) + "'";
}

// The rows in the order of their text, for comparing results whose order is not asked for.
// Each row's text is made once (rows of equal text keep their order), not at every comparison.
inline Rows Sorted(Rows rows) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string k;
    for (const Cell& c : rows[i]) k += CellText(c) + "|";
    keys.emplace_back(std::move(k), i);
  }
  std::sort(keys.begin(), keys.end());
  Rows sorted;
  sorted.reserve(rows.size());
  for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  return sorted;
}

// Every row a prepared SQLite statement still gives, as cells; LastStep (where given) takes the
// result of the step that ended them, SQLITE_DONE or SQLite's refusal.
inline Rows SqliteStepRows(sqlite3_stmt* St, int* LastStep = nullptr) {
  Rows rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(St)) == SQLITE_ROW) {
    std::vector<Cell> r;
    for (int i = 0; i < sqlite3_column_count(St); ++i) {
      switch (sqlite3_column_type(St, i)) {
        case SQLITE_NULL: r.emplace_back(); break;
        case SQLITE_INTEGER: r.emplace_back(static_cast<int64_t>(sqlite3_column_int64(St, i))); break;
        case SQLITE_FLOAT: r.emplace_back(sqlite3_column_double(St, i)); break;
        default: r.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(St, i)))); break;
      }
    }
    rows.push_back(std::move(r));
  }
  if (LastStep) *LastStep = rc;
  return rows;
}

// Binds an integer or NULL to a named parameter of a SQLite statement, if the statement has it.
inline void SqliteBindOptional(sqlite3_stmt* St, const char* Name, const std::optional<int64_t>& Value) {
  const int i = sqlite3_bind_parameter_index(St, Name);
  if (i == 0) return;
  if (Value)
    sqlite3_bind_int64(St, i, *Value);
  else
    sqlite3_bind_null(St, i);
}

inline std::string RowsText(const Rows& rows) {
  std::string s;
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) s += (i ? "|" : "") + CellText(r[i]);
    s += "\n";
  }
  return s;
}

// The rows of a dataset from its first row: fields as text joined by "|", rows by ";" (a NULL
// is "null").
inline std::string DatasetRowsText(platform::data::TDataSet& ds) {
  std::string s;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    if (!s.empty()) s += ";";
    for (int i = 0; i < ds.FieldCount(); ++i) {
      platform::data::TField* f = ds.Fields()[i];
      s += (i ? "|" : "") + (f->IsNull() ? std::string("null") : f->AsString());
    }
  }
  return s;
}

// Lines in the order of their text, each ended by a line feed.
inline std::string SortedLines(std::vector<std::string> Lines) {
  std::sort(Lines.begin(), Lines.end());
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

// The rows of a dataset from its first row, sorted, one line each: fields as text joined by "|"
// (a NULL is "null").
inline std::string SortedRowLines(platform::data::TDataSet& ds) {
  std::vector<std::string> lines;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string line;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      platform::data::TField* f = ds.Fields()[i];
      line += (i ? "|" : "") + (f->IsNull() ? std::string("null") : f->AsString());
    }
    lines.push_back(line);
  }
  return SortedLines(lines);
}

// A query of the MEMORY database with its text set.
inline std::unique_ptr<TORVQuery> NewMemoryQuery(const std::string& Sql) {
  auto q = std::make_unique<TORVQuery>();
  q->SetDatabaseName("MEMORY");
  q->SetSQL(Sql);
  return q;
}

// Numbers equal to 1e-12 relative (an integer and a double compare as numbers).
inline bool SameCell(const Cell& a, const Cell& b) {
  const auto number = [](const Cell& c) -> std::optional<double> {
    if (const auto* i = std::get_if<int64_t>(&c)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&c)) return *d;
    return std::nullopt;
  };
  const auto na = number(a), nb = number(b);
  if (na && nb) {
    if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b))
      return std::get<int64_t>(a) == std::get<int64_t>(b);
    return std::fabs(*na - *nb) <= 1e-12 * std::max({1.0, std::fabs(*na), std::fabs(*nb)});
  }
  return a == b;
}

inline bool SameRows(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j)
      if (!SameCell(a[i][j], b[i][j])) return false;
  }
  return true;
}

// A column of a test table: SQL type INTEGER, DOUBLE or VARCHAR(n).
struct ColumnSpec {
  std::string Name;
  TORVAdvancedFieldType Type;
  int32_t Size = 0;
};

class SqlTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    memory = Connect("MEMORY");
    temp = Connect("TEMP");
    query = std::make_unique<TORVSessionSQLQuery>(memory.get(), temp.get());
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  }
  void TearDown() override {
    processor.reset();
    sqlite3_close(db);
    memory.reset();
    temp.reset();
    EngineTest::TearDown();
  }
  std::unique_ptr<TORVLocalSession> Connect(const std::string& Name) {
    return ConnectBuiltinDatabase(engine.DBDataList(), Name);
  }

  // The one translation of the test tables' column types into SQLite's.
  static std::string SqliteType(const ColumnSpec& c) {
    switch (c.Type) {
      case aftShortint:
      case aftSmallint:
      case aftInteger:
      case aftLargeint:
      case aftByte:
      case aftWord:
      case aftCardinal: return "INTEGER";
      case aftDouble: return "DOUBLE";
      default: return "VARCHAR(" + std::to_string(c.Size) + ")";
    }
  }

  // The same rows in the engine's MEMORY database and in SQLite; Indexes: columns to index.
  void MakeTable(const std::string& Name, const std::vector<ColumnSpec>& Columns, const Rows& Data,
                 const std::vector<std::string>& Indexes = {}) {
    TORVFieldDefs fields;
    std::string ddl = "CREATE TABLE " + Name + " (";
    for (size_t i = 0; i < Columns.size(); ++i) {
      TORVFieldDef* f = fields.AddCreated();
      f->Name = Columns[i].Name;
      f->SetFieldDefDataType(Columns[i].Type, Columns[i].Size);
      ddl += (i ? ", " : "") + Columns[i].Name + " " + SqliteType(Columns[i]);
    }
    Exec(ddl + ")");
    TORVIndexDefs indexes;
    for (const std::string& column : Indexes) {
      TORVIndexDef* ix = indexes.AddCreated();
      ix->Name = "IX_" + Name + "_" + column;
      ix->AssignByNames({column}, {"ASC"}, {"CS"});
      Exec("CREATE INDEX IX_" + Name + "_" + column + " ON " + Name + " (" + column + ")");
    }
    {
      TORVLocalCursor creator;
      creator.FSession = memory.get();
      creator.FTableName = Name;
      creator.CreateTable(fields, indexes, TORVConstraintDefs());
    }
    TORVAODataset ds(memory.get(), temp.get());
    ds.Open(Name);
    sqlite3_stmt* insert = nullptr;
    std::string marks;
    for (size_t i = 0; i < Columns.size(); ++i) marks += i ? ",?" : "?";
    ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO " + Name + " VALUES (" + marks + ")").c_str(), -1, &insert, nullptr),
              SQLITE_OK);
    Exec("BEGIN");
    for (const auto& r : Data) {
      ds.Append();
      sqlite3_reset(insert);
      for (size_t i = 0; i < r.size(); ++i) {
        TORVVariant v;
        const int col = static_cast<int>(i) + 1;
        if (const auto* n = std::get_if<int64_t>(&r[i])) {
          v.SetDataAsSignedInt64(*n);
          sqlite3_bind_int64(insert, col, *n);
        } else if (const auto* d = std::get_if<double>(&r[i])) {
          v.SetDataAsDouble(*d);
          sqlite3_bind_double(insert, col, *d);
        } else if (const auto* s = std::get_if<std::string>(&r[i])) {
          v.SetDataAsAnsiString(*s);
          sqlite3_bind_text(insert, col, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_null(insert, col);
        }
        ds.SetFieldValue(v, static_cast<int32_t>(i));
      }
      ASSERT_TRUE(ds.Post(false));
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << message << ": " << Sql;
  }
  Rows Sqlite(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << "\n" << Sql;
    Rows rows = st ? SqliteStepRows(st) : Rows();
    sqlite3_finalize(st);
    return rows;
  }

  // Runs a script through a new processor and reads the result of its last statement.
  Rows Run(const std::string& Sql, bool RequestLive = false) {
    processor = std::make_unique<TORVLocalSQLProcessor>(query.get());
    processor->FRequestLive = RequestLive;
    processor->PrepareStatement(Sql);
    processor->OpenQuery();
    TORVAODataset* ds = processor->GetResultDataset();
    return ds ? Read(*ds) : Rows();
  }
  static Rows Read(TORVAODataset& ds) {
    Rows rows;
    TORVVariant v;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::vector<Cell> r;
      for (int32_t i = 0; i < ds.FieldCount(false); ++i) {
        ds.GetFieldValue(v, i, false);
        if (v.IsNull())
          r.emplace_back();
        else if (v.IsStringDataType() || v.IsWideStringDataType())
          r.emplace_back(v.GetDataAsAnsiString());
        else if (v.DataType() == bftDouble || v.DataType() == bftSingle || v.DataType() == bftExtended)
          r.emplace_back(v.GetDataAsDouble());
        else
          r.emplace_back(v.GetDataAsSignedInt64());
      }
      rows.push_back(std::move(r));
    }
    return rows;
  }
  std::vector<std::string> ColumnNames() {
    std::vector<std::string> names;
    TORVAODataset* ds = processor->GetResultDataset();
    for (int32_t i = 0; ds && i < ds->FieldCount(false); ++i) names.push_back(ds->FieldDef(i, false)->Name);
    return names;
  }

  TORVScopedExpressionEngine expressions;
  std::unique_ptr<TORVLocalSession> memory;
  std::unique_ptr<TORVLocalSession> temp;
  std::unique_ptr<TORVSessionSQLQuery> query;
  std::unique_ptr<TORVLocalSQLProcessor> processor;
  sqlite3* db = nullptr;
};

// Stands in for the INSERT statement, which a later module registers: it appends one row to U
// and counts it, so that a script can be seen to run statement by statement.
class InsertDouble : public TORVSQLCommand {
 public:
  using TORVSQLCommand::TORVSQLCommand;
  void Parse() override {
    while (GetNextToken()) {
    }
  }
  void ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) override {
    TORVAODataset ds(Query->GetTableSession(false), Query->GetTempSession());
    ds.Open("U");
    ds.Append();
    TORVVariant v;
    v.SetDataAsSignedInt64(99);
    ds.SetFieldValue(v, 0);
    ds.Post(false);
    RowsAffected = 1;
  }
};

// A file opened multi-user (others may commit to it: the paths that guard against them run) or
// single-user, or MEMORY. With no one else changing a table, every statement answers the same on
// all three.
enum class Store { MultiUserFile, SingleUserFile, Memory };

inline std::string StoreName(Store s) {
  return s == Store::MultiUserFile ? "MultiUserFile" : s == Store::SingleUserFile ? "SingleUserFile" : "Memory";
}
inline bool OnFile(Store s) { return s != Store::Memory; }

// Every store, in the order the suites run them: a suite over the stores takes them all, so that
// what one store answers differently from the others shows.
inline constexpr std::array<Store, 3> kAllStores = {Store::MultiUserFile, Store::SingleUserFile, Store::Memory};
inline constexpr std::array<Store, 2> kFileStores = {Store::MultiUserFile, Store::SingleUserFile};
inline auto AllStores() { return ::testing::ValuesIn(kAllStores); }

// The name of a test's store parameter, for INSTANTIATE_TEST_SUITE_P.
inline std::string StoreParamName(const ::testing::TestParamInfo<Store>& Info) { return StoreName(Info.param); }

// A table of cases run on every store: the parameters (case number, store), and the name of each
// test, "<case>_<store>", from the table Cases gives (its cases have a Name).
inline auto CasesOnAllStores(size_t Count) { return ::testing::Combine(::testing::Range<size_t>(0, Count), AllStores()); }
template <class Case>
auto CaseOnStoreName(const std::vector<Case>& (*Cases)()) {
  return [Cases](const ::testing::TestParamInfo<std::tuple<size_t, Store>>& Info) {
    return std::string(Cases()[std::get<0>(Info.param)].Name) + "_" + StoreName(std::get<1>(Info.param));
  };
}

// A test run on each store (MEMORY, a database file opened multi-user or single-user), for the
// statements that keep a table open between their runs: queries on the store, and the cursors
// open on one of its tables.
class SqlStoreTest : public SqlTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    if (OnFile()) {
      CreateFile(dir.File("store.orv"));
      file = NewDatabase("STOREFILE", dir.File("store.orv"));
      file->SetMultiUser(GetParam() == Store::MultiUserFile);
      file->Open();
    }
  }
  void TearDown() override {
    file.reset();
    SqlTest::TearDown();
  }
  bool OnFile() const { return testing::OnFile(GetParam()); }
  // Whether a prepared statement keeps its table open between its runs: not on a multi-user
  // file, where the open cursor's table lock would keep other processes' structure changes out.
  bool KeepsTableOpen() const { return GetParam() != Store::MultiUserFile; }
  // Whether table Name is as a prepared statement leaves it between its runs: open in one
  // cursor where the store keeps it, else in none.
  bool LeftAsKept(const std::string& Name) const {
    const int32_t cursors = OpenCursors(Name);
    return KeepsTableOpen() ? cursors == 1 : cursors <= 0;
  }
  std::string DatabaseName() const { return OnFile() ? "STOREFILE" : "MEMORY"; }
  std::unique_ptr<TORVQuery> NewQuery(const std::string& Sql) const {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName(DatabaseName());
    q->SetSQL(Sql);
    return q;
  }
  void Run(const std::string& Sql) const { NewQuery(Sql)->ExecSQL(); }
  // The cursors open on table Name of the store (-1: no such table loaded).
  int32_t OpenCursors(const std::string& Name) const {
    TORVDatabaseData* data = OnFile() ? DataOf(*file) : memory->FDatabaseData;
    for (int32_t i = 0; data && i < data->TableDataCount(); ++i)
      if (SameName(data->TableDataAt(i)->FTableName, Name))
        return static_cast<int32_t>(data->TableDataAt(i)->FCursorList.size());
    return -1;
  }

  std::unique_ptr<TORVDatabase> file;
};

inline Cell I(int64_t v) { return v; }
inline Cell D(double v) { return v; }
inline Cell S(std::string v) { return v; }
inline Cell N() { return std::monostate{}; }

}  // namespace orv::testing
