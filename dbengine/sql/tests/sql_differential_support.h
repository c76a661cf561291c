#pragma once
// Statements run through the query component on one of the three stores (Store: a database
// file opened multi-user or single-user, or the MEMORY database) and through SQLite over the
// same rows; results compared as multisets (the rows sorted by their text) or in their order,
// numbers to 1e-12 relative. BLOB and byte columns are read as upper-case hex, so that SQLite's
// hex() can stand for them; a date, a time and a timestamp as their ISO texts and a BOOLEAN as
// 0 or 1, as SQLite keeps them. The stores (Store, kAllStores) are in sql_test_support.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/datetime.h"

namespace orv::testing {

// The number an environment variable holds (a seed, a count of rounds), or Default where it is
// unset or empty.
inline uint64_t EnvNumber(const char* Name, uint64_t Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::strtoull(v, nullptr, 10) : Default;
}

// "engine ||| sqlite": the two spellings of one question; without the bar both read the same.
struct Spelling {
  std::string Ours, Theirs;
};

inline std::string TrimText(std::string s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  const size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

inline Spelling Spell(const std::string& Line) {
  const size_t bar = Line.find("|||");
  if (bar == std::string::npos) return {TrimText(Line), TrimText(Line)};
  return {TrimText(Line.substr(0, bar)), TrimText(Line.substr(bar + 3))};
}

// ","-joined column names without the "_N" a later column takes where an earlier one shows its
// name (I_1, K_12, I_1_1: I, K, I), and without the ":N" SQLite gives such a column of a derived
// table (I:1: I): where a name repeats, both show it so.
inline std::string WithoutRepeatSuffixes(const std::string& Names) {
  std::string out, name;
  std::istringstream in(Names);
  while (std::getline(in, name, ',')) {
    for (size_t mark = name.find_last_of("_:"); mark != std::string::npos && mark > 0 && mark + 1 < name.size() &&
                                                name.find_first_not_of("0123456789", mark + 1) == std::string::npos;
         mark = name.find_last_of("_:"))
      name.resize(mark);
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

// The dialect's A + B of two texts in SQLite's words: a NULL operand reads as the empty text, and
// an empty sum is NULL.
inline std::string SqliteTextSum(const std::string& A, const std::string& B) {
  return "NULLIF(COALESCE(" + A + ", '') || COALESCE(" + B + ", ''), '')";
}

// Opened as a result set: the first word is SELECT, or the text starts with "(".
inline bool ReturnsRows(const std::string& Sql) {
  const std::string s = TrimText(Sql);
  if (!s.empty() && s[0] == '(') return true;
  std::istringstream in(s);
  std::string word;
  in >> word;
  return AnsiUpperCase(word) == "SELECT";
}

class DifferentialStoreTest : public SqlTest {
 protected:
  void TearDown() override {
    database.reset();
    SqlTest::TearDown();
  }

  void OpenStore(Store S) {
    store = S;
    if (S == Store::Memory) {
      name = "MEMORY";
      return;
    }
    const std::string file = dir.File("differential.odb");
    CreateFile(file);
    database = NewDatabase("differential", file);
    database->SetMultiUser(S == Store::MultiUserFile);
    database->Open();
    name = "differential";
  }

  // A query over the store, prepared once, as a client keeps a statement to run it again.
  std::unique_ptr<TORVQuery> PreparedQuery(const std::string& Sql) {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName(name);
    q->SetSQL(Sql);
    q->Prepare();
    return q;
  }

  // The rows of an open query, BLOB and byte columns as upper-case hex.
  static Rows QueryRows(TORVQuery& q) {
    Rows rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<Cell> r;
      for (int i = 0; i < q.FieldCount(); ++i) {
        platform::data::TField* f = q.Fields()[i];
        const auto type = f->DataType();
        if (f->IsNull()) {
          r.emplace_back();
        } else if (type == platform::data::ftBlob || type == platform::data::ftBytes ||
                   type == platform::data::ftVarBytes) {
          static const char* hex = "0123456789ABCDEF";
          std::string text;
          for (unsigned char b : f->AsString()) {
            text += hex[b >> 4];
            text += hex[b & 15];
          }
          r.emplace_back(text);
        } else if (type == platform::data::ftString || type == platform::data::ftFixedChar ||
                   type == platform::data::ftWideString ||
                   type == platform::data::ftMemo || type == platform::data::ftWideMemo ||
                   type == platform::data::ftGuid) {
          r.emplace_back(f->AsString());
        } else if (type == platform::data::ftFloat || type == platform::data::ftSingle ||
                   type == platform::data::ftCurrency) {
          r.emplace_back(f->AsFloat());
        } else if (type == platform::data::ftDate) {
          // As SQLite keeps a date: its ISO text.
          int year = 0, month = 0, day = 0;
          platform::DecodeDate(f->AsDateTime(), year, month, day);
          char text[16];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
          r.emplace_back(std::string(text));
        } else if (type == platform::data::ftTime || type == platform::data::ftDateTime ||
                   type == platform::data::ftTimeStamp) {
          // A time as 'HH:MM:SS', a timestamp as 'YYYY-MM-DD HH:MM:SS': the texts SQLite keeps.
          const std::string text = platform::FormatIsoDateTime(f->AsDateTime());
          r.emplace_back(type == platform::data::ftTime ? text.substr(11) : text);
        } else if (type == platform::data::ftBoolean) {
          r.emplace_back(static_cast<int64_t>(f->AsBoolean() ? 1 : 0));
        } else {
          r.emplace_back(static_cast<int64_t>(f->AsLargeInt()));
        }
      }
      rows.push_back(std::move(r));
    }
    return rows;
  }

  // Runs one statement on the store; rows of a SELECT, the changed row count of the rest.
  Rows Ours(const std::string& Sql, int32_t* Changed = nullptr) {
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(Sql);
    if (!ReturnsRows(Sql)) {
      q.ExecSQL();
      if (Changed) *Changed = q.RowsAffected();
      return {};
    }
    q.Open();
    return QueryRows(q);
  }

  // The result's column names, ","-joined: ours as the query component shows them (Live: a live
  // request), SQLite's as it names them.
  std::string OurColumnNames(const std::string& Sql, bool Live = false) {
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetRequestLive(Live);
    q.SetSQL(Sql);
    q.Open();
    std::string names;
    for (int i = 0; i < q.FieldCount(); ++i) names += (i ? "," : "") + q.Fields()[i]->FieldName();
    return names;
  }
  std::string SqliteColumnNames(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string names;
    for (int i = 0; st && i < sqlite3_column_count(st); ++i)
      names += (i ? "," : "") + std::string(sqlite3_column_name(st, i));
    sqlite3_finalize(st);
    return names;
  }

  // The statement on both sides; "" when they agree, else what differs. Ordered: the rows must
  // also come in SQLite's order (a statement whose ORDER BY leaves no ties).
  std::string Compare(const Spelling& Sql, bool Ordered = false) {
    Rows ours;
    int32_t changed = -1;
    try {
      ours = Ours(Sql.Ours, &changed);
    } catch (const std::exception& e) {
      return std::string("engine raised: ") + e.what();
    }
    if (!ReturnsRows(Sql.Ours)) {
      char* error = nullptr;
      const int rc = sqlite3_exec(db, Sql.Theirs.c_str(), nullptr, nullptr, &error);
      const std::string message = error ? error : "";
      sqlite3_free(error);
      if (rc != SQLITE_OK) return "sqlite refused: " + message;
      const std::string word = AnsiUpperCase(Sql.Ours.substr(0, Sql.Ours.find(' ')));
      if ((word == "INSERT" || word == "UPDATE" || word == "DELETE") && changed != sqlite3_changes(db))
        return "rows changed: engine " + std::to_string(changed) + ", sqlite " + std::to_string(sqlite3_changes(db));
      return {};
    }
    const Rows a = Ordered ? ours : Sorted(ours), b = Ordered ? Sqlite(Sql.Theirs) : Sorted(Sqlite(Sql.Theirs));
    if (SameRows(a, b)) return {};
    return "engine:\n" + RowsText(a) + "sqlite:\n" + RowsText(b);
  }

  // SQLite's refusal of a statement (a query read to its end): its message, "" when it runs.
  std::string SqliteRefusal(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK && st)
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      }
    const std::string message = rc == SQLITE_OK || rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return message;
  }

  // A statement both must refuse: "" when the engine's message holds OursText and SQLite's
  // TheirsText, else what each did.
  std::string CompareRefused(const Spelling& Sql, const std::string& OursText, const std::string& TheirsText) {
    std::string ours;
    try {
      Ours(Sql.Ours);
    } catch (const std::exception& e) {
      ours = e.what();
    }
    const std::string theirs = SqliteRefusal(Sql.Theirs);
    if (!ours.empty() && ours.find(OursText) != std::string::npos && !theirs.empty() &&
        theirs.find(TheirsText) != std::string::npos)
      return {};
    return "engine: " + (ours.empty() ? std::string("answered") : ours) +
           "; sqlite: " + (theirs.empty() ? std::string("answered") : theirs);
  }

  // Runs on both sides and fails the test on a refusal.
  void Both(const std::string& Sql) {
    ASSERT_NO_THROW(Ours(Sql)) << Sql;
    Exec(Sql);
  }

  // Setup on both sides (each must succeed), then every check ("engine ||| sqlite" where the
  // spellings differ) against SQLite. OrderedByOrderBy: a check whose engine text has an ORDER
  // BY (one that leaves no ties) must give SQLite's rows in SQLite's order.
  void ExpectAgreement(const std::vector<std::string>& Setup, const std::vector<std::string>& Checks,
                       bool OrderedByOrderBy = false) {
    for (const std::string& sql : Setup) ASSERT_NO_FATAL_FAILURE(Both(sql));
    for (const std::string& line : Checks) {
      const Spelling sql = Spell(line);
      const std::string problem = Compare(sql, OrderedByOrderBy && HasOuterOrderBy(sql.Ours));
      EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
    }
  }

  // Whether the statement itself ends in ORDER BY: one inside parentheses (a derived table, a
  // subquery) or inside a text constant orders nothing the statement gives.
  static bool HasOuterOrderBy(const std::string& Sql) {
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < Sql.size(); ++i) {
      const char c = Sql[i];
      if (c == '\'') quoted = !quoted;
      if (quoted) continue;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (depth == 0 && Sql.compare(i, 8, "ORDER BY") == 0) return true;
    }
    return false;
  }

  Store store = Store::Memory;
  std::string name;
  std::unique_ptr<TORVDatabase> database;
};

// A case of a table of statements compared with SQLite on every store: its name (the test's,
// with the store's) and its checks in order, a change followed by the rows it left. The cases
// of such a table share one setup.
struct AgreementCase {
  const char* Name;
  std::vector<std::string> Checks;
};

// The same with tables of its own: Setup runs on both sides, and each statement must succeed.
struct AgreementCaseWithSetup {
  const char* Name;
  std::vector<std::string> Setup;
  std::vector<std::string> Checks;
};

// A table of cases, each run on every store: the parameter is (case number, store), as
// CasesOnAllStores makes it and CaseOnStoreName names it.
class CaseOnStoreTest : public DifferentialStoreTest,
                        public ::testing::WithParamInterface<std::tuple<size_t, Store>> {
 protected:
  // Opens the parameter's store and gives its case of Cases.
  template <class Case>
  const Case& OpenCase(const std::vector<Case>& Cases) {
    OpenStore(std::get<1>(GetParam()));
    return Cases[std::get<0>(GetParam())];
  }
};

}  // namespace orv::testing
