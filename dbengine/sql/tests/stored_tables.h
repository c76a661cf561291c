// The rows of a table as an independent reader finds them in a database file (read_table.py:
// Python's struct and datetime alone), the engine's own reads of them, and SQLite answering the
// same queries over the rows that reader found: the ground truth of the tests of stored dates
// and times that no day of the calendar or time of the clock names.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "platform/data/dataset.h"

namespace orv::testing::stored_tables {

// Where read_table.py and the kept files of the file layer's tests are.
inline const std::string kFileTestData = std::string(QUIRVEL_TEST_DATA) + "/../../../file/tests/data";

inline std::vector<std::string> Split(const std::string& Text, char By) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(Text);
  while (std::getline(in, part, By)) parts.push_back(part);
  if (!Text.empty() && Text.back() == By) parts.emplace_back();
  return parts;
}

// The lines of a text, without their line ends (CR LF or LF).
inline std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::string Joined(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& l : Lines) text += l + "\n";
  return text;
}

inline std::vector<std::string> Sorted(std::vector<std::string> Lines) {
  std::sort(Lines.begin(), Lines.end());
  return Lines;
}

// A table as the independent reader finds it in the file: its fields, and each record's place
// "(page,slot)" with its values as text ("NULL"; "~day 0", "~time 86400000" for a value out of
// the calendar; "1899-12-30 10:00:00 (no date, 36000000 ms)" for a TIMESTAMP without a date).
struct StoredRow {
  std::string Place;
  std::vector<std::string> Values;
};
struct StoredTable {
  std::vector<std::string> Fields;
  std::vector<StoredRow> Rows;
};

// Words: each DATE, TIME and TIMESTAMP as the words it stores ("0 36000000", read_table.py's
// stored mode) rather than as text.
inline StoredTable ReadStored(const std::string& File, const std::string& Table, bool Words = false) {
  const auto r = quirvel::testing::RunTool("python3 '" + kFileTestData + "/read_table.py' '" + File + "' '" + Table +
                                               "' " + (Words ? "stored" : "places"),
                                           false);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  StoredTable t;
  const std::vector<std::string> lines = LinesOf(r.output);
  if (lines.empty()) return t;
  t.Fields = Split(lines[0], '|');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells = Split(lines[i], '|');
    t.Rows.push_back(StoredRow{cells.front(), {cells.begin() + 1, cells.end()}});
  }
  return t;
}

inline bool OutOfCalendar(const std::string& Value) { return !Value.empty() && Value[0] == '~'; }

// What a read gives of a stored value, as orvtool dump writes it: NULL for a value out of the
// calendar as for a NULL, a TIMESTAMP without a date as its time on 1899-12-30.
inline std::string ReadText(const std::string& Value) {
  if (Value == "NULL" || OutOfCalendar(Value)) return "\\N";
  return Value.substr(0, Value.find(" (no date"));
}

// The rows a read of the table must give, one line each as orvtool dump writes them.
inline std::vector<std::string> ReadLines(const StoredTable& Table) {
  std::vector<std::string> lines;
  for (const StoredRow& row : Table.Rows) {
    std::string line;
    for (size_t i = 0; i < row.Values.size(); ++i) line += (i ? "\t" : "") + ReadText(row.Values[i]);
    lines.push_back(line);
  }
  return lines;
}

// The values out of the calendar as "(page,slot) FIELD", sorted.
inline std::vector<std::string> StoredOutOfCalendar(const StoredTable& Table) {
  std::vector<std::string> named;
  for (const StoredRow& row : Table.Rows)
    for (size_t i = 0; i < row.Values.size(); ++i)
      if (OutOfCalendar(row.Values[i])) named.push_back(row.Place + " " + Table.Fields[i]);
  std::sort(named.begin(), named.end());
  return named;
}

// The rows of a dataset from its first, one line each as orvtool dump writes them.
inline std::vector<std::string> DatasetLines(platform::data::TDataSet& Data) {
  std::vector<std::string> lines;
  for (Data.First(); !Data.Eof(); Data.Next()) {
    std::string line;
    for (int i = 0; i < Data.FieldCount(); ++i) line += (i ? "\t" : "") + tools::FormatTsvValue(*Data.Fields()[i]);
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> Query(const std::string& Database, const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName(Database);
  q.SetSQL(Sql);
  q.Open();
  std::vector<std::string> lines = DatasetLines(q);
  q.Close();
  return lines;
}

inline void Exec(const std::string& Database, const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName(Database);
  q.SetSQL(Sql);
  q.ExecSQL();
}

// A statement and what SQLite is asked for the same rows where the dialects differ (empty: the
// same text).
struct QueryCase {
  std::string Ours;
  std::string Theirs;
};

// SQLite in memory, holding the rows the independent reader found.
class SqliteMirror {
 public:
  static constexpr const char* kBelowEveryDay = "\x01";

  SqliteMirror() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~SqliteMirror() { sqlite3_close(db_); }
  SqliteMirror(const SqliteMirror&) = delete;
  SqliteMirror& operator=(const SqliteMirror&) = delete;

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << message << ": " << Sql;
  }

  // The stored rows as table Name, in place of one of that name, with NULL in place of what is
  // out of the calendar; Numbers: the fields that hold integers, the others hold texts. A
  // TIMESTAMP without a date is the text of its time on 1899-12-30 after a mark that sorts it
  // below every day, as the engine orders it (Lines leaves the mark out).
  void Load(const std::string& Name, const StoredTable& Table, const std::set<std::string>& Numbers) {
    const auto number = [&](size_t i) { return Numbers.count(Table.Fields[i]) > 0; };
    std::string ddl = "CREATE TABLE " + Name + " (";
    for (size_t i = 0; i < Table.Fields.size(); ++i)
      ddl += (i ? ", " : "") + Table.Fields[i] + (number(i) ? " INTEGER" : " TEXT");
    Exec("DROP TABLE IF EXISTS " + Name);
    Exec(ddl + ")");
    for (const StoredRow& row : Table.Rows) {
      std::string values;
      for (size_t i = 0; i < row.Values.size(); ++i) {
        const std::string text = ReadText(row.Values[i]);
        const bool no_date = row.Values[i].find(" (no date") != std::string::npos;
        const std::string mark = no_date ? kBelowEveryDay : "";
        values += (i ? ", " : "") +
                  (text == "\\N" ? std::string("NULL") : number(i) ? text : "'" + mark + text + "'");
      }
      Exec("INSERT INTO " + Name + " VALUES (" + values + ")");
    }
  }

  // SQLite's answer, one line a row as orvtool dump writes them.
  std::vector<std::string> Lines(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_) << "\n" << Sql;
    const Rows rows = st ? SqliteStepRows(st) : Rows();
    sqlite3_finalize(st);
    std::vector<std::string> lines;
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        const Cell& c = row[i];
        line += (i ? "\t" : "");
        if (std::holds_alternative<std::monostate>(c))
          line += "\\N";
        else if (const auto* n = std::get_if<int64_t>(&c))
          line += std::to_string(*n);
        else if (const std::string& text = std::get<std::string>(c); text.rfind(kBelowEveryDay, 0) == 0)
          line += text.substr(std::string(kBelowEveryDay).size());
        else
          line += text;
      }
      lines.push_back(line);
    }
    return lines;
  }

  // Each case asked of the engine's Database and of SQLite: the same rows in the same order.
  void ExpectSameAnswers(const std::string& Database, const std::vector<QueryCase>& Cases) {
    for (const QueryCase& c : Cases) {
      SCOPED_TRACE(c.Ours);
      std::vector<std::string> ours;
      try {
        ours = Query(Database, c.Ours);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      EXPECT_EQ(Joined(ours), Joined(Lines(c.Theirs.empty() ? c.Ours : c.Theirs)));
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace orv::testing::stored_tables
