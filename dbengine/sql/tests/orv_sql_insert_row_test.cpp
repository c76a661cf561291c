// A prepared INSERT ... VALUES run row after row, on MEMORY and on a database file opened
// multi-user and single-user:
// each refused row is refused with its code and text and leaves nothing behind, defaults,
// autoincrements and NULL parameters give the rows SQLite gives for the same runs, and the
// uniqueness of a key stays checked while the key's tree splits, shrinks and is rolled back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orv {
namespace {

using InsertRowValue = std::optional<std::string>;  // nullopt: NULL; text of digits for a number column

class InsertRow : public testing::SqlStoreTest {
 protected:
  void TearDown() override {
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    testing::SqlStoreTest::TearDown();
  }

  std::string Select(const std::string& Sql) const {
    auto q = NewQuery(Sql);
    q->Open();
    return testing::DatasetRowsText(*q);
  }
  // The same text for SQLite's answer: "null" for NULL, columns by '|', rows by ';'.
  std::string PeerSelect(const std::string& Sql) {
    std::string s;
    for (const auto& row : Sqlite(Sql)) {
      if (!s.empty()) s += ";";
      for (size_t i = 0; i < row.size(); ++i) {
        s += i ? "|" : "";
        if (const auto* n = std::get_if<int64_t>(&row[i]))
          s += std::to_string(*n);
        else if (const auto* t = std::get_if<std::string>(&row[i]))
          s += *t;
        else
          s += "null";
      }
    }
    return s;
  }
  sqlite3_stmt* PeerPrepare(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    statements_.push_back(st);
    return st;
  }
  // Binds the values in order (a number column's text as an integer) and runs; true when SQLite
  // stored the row.
  bool PeerRun(sqlite3_stmt* St, const std::vector<InsertRowValue>& Values, const std::vector<bool>& Numeric) {
    sqlite3_reset(St);
    for (size_t i = 0; i < Values.size(); ++i) {
      const int col = static_cast<int>(i) + 1;
      if (!Values[i])
        sqlite3_bind_null(St, col);
      else if (Numeric[i])
        sqlite3_bind_int64(St, col, std::stoll(*Values[i]));
      else
        sqlite3_bind_text(St, col, Values[i]->c_str(), -1, SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(St);
    EXPECT_TRUE(rc == SQLITE_DONE || rc == SQLITE_CONSTRAINT) << sqlite3_errmsg(db);
    return rc == SQLITE_DONE;
  }
  // Sets the prepared statement's parameters in order (NULL keeps the parameter's type) and runs
  // it; the error text, empty when the row was stored.
  static std::string Put(TORVQuery& Q, const std::vector<InsertRowValue>& Values, const std::vector<bool>& Numeric) {
    for (size_t i = 0; i < Values.size(); ++i) {
      platform::data::TParam* p = Q.Params()[static_cast<int>(i)];
      if (!Values[i]) {
        // A NULL of the column's kind, also on the first run.
        if (p->DataType() == platform::data::ftUnknown)
          p->SetDataType(Numeric[i] ? platform::data::ftLargeint : platform::data::ftString);
        p->Clear();
      } else if (Numeric[i]) {
        p->SetAsLargeInt(std::stoll(*Values[i]));
      } else {
        p->SetAsString(*Values[i]);
      }
    }
    try {
      Q.ExecSQL();
      return Q.RowsAffected() == 1 ? "" : "rows affected: " + std::to_string(Q.RowsAffected());
    } catch (const std::exception& e) {
      return e.what();
    }
  }

 private:
  std::vector<sqlite3_stmt*> statements_;
};

TEST_P(InsertRow, RefusedRowsKeepTheirCodeAndTextAndLeaveNothing) {
  Run("CREATE TABLE C (ID INTEGER NOT NULL, NAME VARCHAR(5) NOT NULL, SMALL SMALLINT MINVALUE -5 MAXVALUE 50, "
      "CODE INTEGER UNIQUE, W SMALLINT, PRIMARY KEY (ID))");
  // INT, not INTEGER: a key column of SQLite's own, never the row number, so that NULL is refused.
  Exec("CREATE TABLE C (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(5) NOT NULL, SMALL SMALLINT CHECK (SMALL "
       "BETWEEN -5 AND 50), CODE INTEGER UNIQUE, W SMALLINT)");
  auto q = NewQuery("INSERT INTO C VALUES (:ID, :NAME, :SMALL, :CODE, :W)");
  q->Prepare();
  sqlite3_stmt* peer = PeerPrepare("INSERT INTO C VALUES (?, ?, ?, ?, ?)");
  const std::vector<bool> numeric = {true, false, true, true, true};
  const std::string engine = "Orveta Engine Error # -8 ";
  struct Case {
    const char* what;
    std::vector<InsertRowValue> values;
    std::string error;  // empty: stored
    bool peer;          // SQLite enforces the same rule (the differential runs the row there too)
  };
  const std::vector<Case> cases = {
      {"first row", {"1", "a", "1", "1", "1"}, "", true},
      {"NULL into NOT NULL", {"2", std::nullopt, "1", "2", "1"},
       engine + "Constraint '$C_NotNull$C$NAME' violated. Value in field 'NAME' cannot be null - Native error: 30026",
       true},
      {"NULL key", {std::nullopt, "b", "1", "3", "1"},
       engine + "Constraint '$C_NotNull$C$ID' violated. Value in field 'ID' cannot be null - Native error: 30026",
       true},
      {"below the minimum", {"3", "c", "-6", "4", "1"},
       engine + "Constraint '$C_Check$C$SMALL' violated. Value in field 'SMALL' cannot be lower than '-5' - Native "
                "error: 30029",
       true},
      {"above the maximum", {"4", "d", "51", "5", "1"},
       engine + "Constraint '$C_Check$C$SMALL' violated. Value in field 'SMALL' cannot be greater than '50' - Native "
                "error: 30030",
       true},
      {"the bounds themselves", {"5", "e", "50", "6", "1"}, "", true},
      {"duplicate primary key", {"1", "f", "1", "7", "1"},
       engine + "Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319", true},
      {"duplicate unique value", {"6", "g", "1", "1", "1"},
       engine + "Constraint unique 'C_Unique$CODE' violated. Duplicate found. - Native error: 30320", true},
      {"text longer than the column", {"7", "abcdef", "1", "8", "1"}, "Buffer size exceeded - Native error: 20056",
       false},
      {"a key below every stored one", {"0", "h", "-5", "9", "1"}, "", true},
      {"duplicate of the last key", {"5", "i", "1", "10", "1"},
       engine + "Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319", true},
      {"a NULL unique value", {"8", "j", "1", std::nullopt, "1"}, "", true},
      // Two NULLs of a unique column are equal keys here (SQLite lets both in).
      {"a second NULL unique value", {"9", "k", std::nullopt, std::nullopt, std::nullopt},
       engine + "Constraint unique 'C_Unique$CODE' violated. Duplicate found. - Native error: 30320", false},
      {"NULL where no rule forbids it", {"9", "k", std::nullopt, "12", std::nullopt}, "", true},
  };
  int64_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Put(*q, c.values, numeric), c.error);
    if (c.error.empty()) ++stored;
    EXPECT_EQ(Select("SELECT COUNT(*) FROM C"), std::to_string(stored)) << "a refused row leaves nothing";
    if (c.peer) EXPECT_EQ(PeerRun(peer, c.values, numeric), c.error.empty());
  }
  EXPECT_EQ(Select("SELECT ID, NAME, SMALL, CODE, W FROM C ORDER BY ID"),
            PeerSelect("SELECT ID, NAME, SMALL, CODE, W FROM C ORDER BY ID"));
  EXPECT_EQ(Select("SELECT ID FROM C WHERE CODE = 1"), "1") << "the unique index holds no refused row";
  EXPECT_EQ(Select("SELECT COUNT(*) FROM C WHERE ID = 6 OR ID = 7"), "0") << "nor does the key's index";

  // An integer beyond a SMALLINT is refused with the column's range, never stored cut to its
  // low 16 bits (SQLite stores it), and leaves nothing; the ends themselves go in.
  EXPECT_EQ(Put(*q, {"10", "w", "1", "20", "70000"}, numeric),
            "70000 is not a valid value for field 'W'. The allowed range is -32768 to 32767 - Native error: 30680");
  EXPECT_EQ(Put(*q, {"11", "w", "1", "21", "-32769"}, numeric),
            "-32769 is not a valid value for field 'W'. The allowed range is -32768 to 32767 - Native error: 30680");
  EXPECT_EQ(Put(*q, {"12", "w", "1", "22", "-32768"}, numeric), "");
  EXPECT_EQ(Put(*q, {"13", "w", "1", "23", "32767"}, numeric), "");
  EXPECT_EQ(Select("SELECT ID, W FROM C WHERE ID >= 10 ORDER BY ID"), "12|-32768;13|32767");
}

TEST_P(InsertRow, NullParametersDefaultsAndAutoincrementsAsSqliteGivesThem) {
  Run("CREATE TABLE D (ID AUTOINC, N INTEGER DEFAULT 5, S VARCHAR(8) DEFAULT 'dflt', V INTEGER, PRIMARY KEY (ID))");
  Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY AUTOINCREMENT, N INTEGER DEFAULT 5, S VARCHAR(8) DEFAULT 'dflt', "
       "V INTEGER)");
  // Columns left out take their defaults and the next autoincrement; a NULL given is NULL.
  auto named = NewQuery("INSERT INTO D (V, S) VALUES (:V, :S)");
  named->Prepare();
  sqlite3_stmt* peer_named = PeerPrepare("INSERT INTO D (V, S) VALUES (?, ?)");
  // Every column by position: a NULL key takes the next autoincrement, a given key moves it on.
  auto all = NewQuery("INSERT INTO D VALUES (:ID, :N, :S, :V)");
  all->Prepare();
  sqlite3_stmt* peer_all = PeerPrepare("INSERT INTO D VALUES (?, ?, ?, ?)");
  struct Step {
    bool by_name;
    std::vector<InsertRowValue> values;
  };
  const std::vector<Step> steps = {
      {true, {std::nullopt, "a"}},
      {true, {"7", std::nullopt}},
      {true, {std::nullopt, "b"}},
      {true, {"8", "c"}},
      {true, {std::nullopt, std::nullopt}},
      {false, {std::nullopt, std::nullopt, "p", "1"}},
      {false, {"100", "6", std::nullopt, std::nullopt}},
      {false, {std::nullopt, std::nullopt, "q", std::nullopt}},
      {true, {"9", "d"}},
      {false, {std::nullopt, "7", std::nullopt, "2"}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    const std::vector<bool> numeric =
        s.by_name ? std::vector<bool>{true, false} : std::vector<bool>{true, true, false, true};
    EXPECT_EQ(Put(s.by_name ? *named : *all, s.values, numeric), "");
    EXPECT_TRUE(PeerRun(s.by_name ? peer_named : peer_all, s.values, numeric));
  }
  const std::string sql = "SELECT ID, N, S, V FROM D ORDER BY ID";
  EXPECT_EQ(Select(sql), PeerSelect(sql));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM D WHERE ID = 101"), "1") << "the key after a given one";
}

// Keys rising at the end of the tree (where the uniqueness check and the insert look first),
// keys inside it, the top of the tree deleted and rows rolled back, against SQLite: every key
// refused there is refused here, and the same rows remain.
TEST_P(InsertRow, UniqueKeysStayCheckedWhileTheTreeChanges) {
  // K's wide keys fill a leaf with a few dozen rows: the rounds below split leaves, grow the
  // tree and empty its last leaves again.
  Run("CREATE TABLE U (ID INTEGER NOT NULL, K VARCHAR(60) UNIQUE, PRIMARY KEY (ID))");
  Exec("CREATE TABLE U (ID INT NOT NULL PRIMARY KEY, K VARCHAR(60) UNIQUE)");
  auto q = NewQuery("INSERT INTO U VALUES (:ID, :K)");
  q->Prepare();
  sqlite3_stmt* peer = PeerPrepare("INSERT INTO U VALUES (?, ?)");
  const std::vector<bool> numeric = {true, false};
  std::mt19937 random(57);
  int64_t top = 0;
  int64_t other = 1000000;  // keys of rows whose K repeats another row's
  int32_t refused = 0;
  const auto both = [&](const std::string& Sql) {
    Run(Sql);
    Exec(Sql == "START TRANSACTION" ? "BEGIN" : Sql);
  };
  const auto key_text = [](int64_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(id));
    return "k" + std::string(text) + std::string(48, 'x');
  };
  const auto put = [&](int64_t id, int64_t k) {
    const std::vector<InsertRowValue> values = {std::to_string(id), key_text(k)};
    const bool ours = Put(*q, values, numeric).empty();
    EXPECT_EQ(ours, PeerRun(peer, values, numeric)) << "key " << id << ", K of " << k;
    refused += ours ? 0 : 1;
  };
  for (int32_t round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The first round commits row by row; the others run in a transaction (the file's commits
    // cost a data sync each), which every third round rolls back.
    const bool transaction = round > 0;
    const bool rollback = round % 3 == 1;
    if (transaction) both("START TRANSACTION");
    // Rising keys, with repeats of the last key (of either index) and of keys already inside.
    for (int32_t i = 0, rows = transaction ? 150 : 40; i < rows; ++i) {
      const uint32_t pick = random() % 10;
      if (pick < 6) {
        ++top;
        put(top, top);
      } else if (pick < 7) {
        put(top, top + 1);
      } else if (pick < 8) {
        put(++other, top);
      } else {
        const auto inside = static_cast<int64_t>(random() % static_cast<uint32_t>(top + 1));
        put(pick == 8 ? inside : ++other, inside);
      }
    }
    if (transaction) both(rollback ? "ROLLBACK" : "COMMIT");
    if (round % 3 == 2) {
      // The top of the tree goes: the last leaves empty, and the keys become free again.
      const int64_t from = top - static_cast<int64_t>(random() % 120);
      both("DELETE FROM U WHERE ID > " + std::to_string(from));
      top = from - static_cast<int64_t>(random() % 5);
    }
    const std::string sql = "SELECT COUNT(*), MIN(ID), MAX(ID), SUM(ID), MAX(K) FROM U";
    ASSERT_EQ(Select(sql), PeerSelect(sql));
  }
  EXPECT_GT(refused, 100) << "the runs met many duplicates";
  const std::string sql = "SELECT ID, K FROM U ORDER BY ID";
  EXPECT_EQ(Select(sql), PeerSelect(sql));
}

INSTANTIATE_TEST_SUITE_P(Stores, InsertRow, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
