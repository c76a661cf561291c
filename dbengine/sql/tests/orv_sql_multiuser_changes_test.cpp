// Statements of one connection to a multi-user database file while another changes the rows of
// the tables they read: a process of its own (forked, with the file's real byte-range locks),
// which stays or ends after its change, or another session of this process. Nested queries of
// every kind (IN and NOT IN with and without a WHERE of their own, EXISTS, a scalar query in
// the select list, a derived table), joins and an index lookup, each kept prepared from the
// first run and each prepared afresh, and table components kept open with a filter or a range,
// give after every change what SQLite gives for the same rows and changes. Nothing the
// connection kept of a table from before the change (counters, pages of its record page index,
// a cursor's record bitmap) stands in for what the file holds now, and no sound table is called
// damaged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace multiuser_changes_test {

// T0 and T2 hold the same rows; T2 is indexed on I, so that its reads go through the index.
const char* const kTables[] = {
    "CREATE TABLE T0 (I INTEGER, S VARCHAR(8))",
    "INSERT INTO T0 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f')",
    "CREATE TABLE T1 (I INTEGER)",
    "INSERT INTO T1 VALUES (1), (3)",
    "CREATE TABLE T2 (I INTEGER, S VARCHAR(8))",
    "CREATE INDEX T2_I ON T2 (I)",
    "INSERT INTO T2 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f')",
};

// What the other side does between the runs, in this order; the same text in SQLite. The
// cycle leaves the tables with the rows they began with.
const char* const kChanges[] = {
    "INSERT INTO T0 VALUES (7, 'g')",
    "INSERT INTO T2 VALUES (7, 'g')",
    "DELETE FROM T0 WHERE I = 3",
    "DELETE FROM T2 WHERE I = 3",
    "UPDATE T0 SET S = 'z' WHERE I = 1",
    "UPDATE T2 SET S = 'z' WHERE I = 1",
    "INSERT INTO T1 VALUES (7)",
    "INSERT INTO T0 VALUES (3, 'c')",
    "INSERT INTO T2 VALUES (3, 'c')",
    "UPDATE T0 SET I = I + 10 WHERE I = 1",
    "UPDATE T2 SET I = I + 10 WHERE I = 1",
    "DELETE FROM T0 WHERE I = 7",
    "DELETE FROM T2 WHERE I = 7",
    "DELETE FROM T1 WHERE I = 7",
    "UPDATE T0 SET I = 1, S = 'a' WHERE I = 11",
    "UPDATE T2 SET I = 1, S = 'a' WHERE I = 11",
};

// Every statement reads a table that the changes reach, nested in a query over T1 or beside it;
// the text is the same in SQLite.
const char* const kShapes[] = {
    "SELECT A.I FROM T1 A WHERE A.I IN (SELECT N.I FROM T0 N WHERE N.I > 0)",
    "SELECT A.I FROM T1 A WHERE A.I IN (SELECT N.I FROM T0 N)",
    "SELECT A.I FROM T1 A WHERE A.I NOT IN (SELECT N.I FROM T0 N WHERE N.S > 'b')",
    "SELECT A.I FROM T1 A WHERE A.I IN (SELECT N.I FROM T2 N WHERE N.I > 0)",
    "SELECT A.I FROM T1 A WHERE EXISTS (SELECT * FROM T0 N WHERE N.I = A.I AND N.I > 0)",
    "SELECT A.I, (SELECT COUNT(*) FROM T0 N WHERE N.I > A.I) FROM T1 A",
    "SELECT X.I, X.S FROM (SELECT N.I, N.S FROM T0 N WHERE N.I > 0) X WHERE X.I > 2",
    "SELECT A.I, N.S FROM T1 A JOIN T0 N ON A.I = N.I WHERE N.I > 0",
    "SELECT A.I, N.S FROM T1 A JOIN T2 N ON A.I = N.I",
    "SELECT S FROM T2 WHERE I = 3",
};

// Operation of the other process: runs kChanges[Arg] and answers the rows it changed.
enum Op : int32_t { kChange = 2 };

// The rows of an open query, sorted, one line each ("a|b").
std::string OurRows(TORVQuery& Q) { return SortedRowLines(Q); }

// Where the changes come from.
enum class Changer { Process, Session };

class MultiUserChanges : public SqlPeerTest, public ::testing::WithParamInterface<Changer> {
 protected:
  int Serve(Peer& Self) override { return ServeStatements(Self, kChange, kChanges); }

  void SetUp() override {
    OpenSqlite();
    for (const char* sql : kTables) SqliteExec(sql);
    MakeFile([](TORVDatabase&) {
      for (const char* sql : kTables) RunStatement(sql);
      return true;
    });
    StartBesideOther(GetParam() == Changer::Session);
  }
  std::string SqliteRows(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << Sql;
    std::vector<std::string> lines;
    for (const std::vector<Cell>& row : SqliteStepRows(st)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        const Cell& c = row[i];
        line += (i ? "|" : "") + (std::holds_alternative<std::string>(c)      ? std::get<std::string>(c)
                                  : std::holds_alternative<std::monostate>(c) ? std::string("null")
                                                                              : CellText(c));
      }
      lines.push_back(line);
    }
    sqlite3_finalize(st);
    return SortedLines(lines);
  }

  // The rows of a SQLite query in its own order.
  std::string SqliteOrderedRows(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << Sql;
    std::string s;
    for (const std::vector<Cell>& row : SqliteStepRows(st))
      s += CellText(row[0]) + "|" + std::get<std::string>(row[1]) + "\n";
    sqlite3_finalize(st);
    return s;
  }

  // The other side makes change No; SQLite makes it too.
  void Change(size_t No) {
    const char* sql = kChanges[No];
    if (GetParam() == Changer::Process) {
      ASSERT_GE(Ask(kChange, static_cast<int32_t>(No)), 1) << sql;
    } else {
      ASSERT_GE(other_session->Run(sql), 1) << sql;
    }
    SqliteExec(sql);
  }
  // The other process makes its last change and ends.
  void ChangeAndEnd(size_t No) {
    Change(No);
    other->Send(0);
    other->Send(0);
    EXPECT_EQ(other->Wait(), 0) << "the other process failed";
    other.reset();
  }

  // One run: the rows, or the engine's error.
  static std::string Run(TORVQuery& Q) {
    try {
      Q.Open();
      std::string rows = OurRows(Q);
      Q.Close();
      return rows;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  // A run of the shape kept prepared and one of the shape prepared afresh (the one asked first
  // first), each against SQLite.
  void Check(size_t Shape, TORVQuery& Kept, bool KeptFirst, const std::string& After) {
    const char* sql = kShapes[Shape];
    const std::string expected = SqliteRows(sql);
    const auto kept = [&] { EXPECT_EQ(Run(Kept), expected) << "kept: " << sql << "\nafter " << After; };
    const auto fresh = [&] {
      TORVQuery q;
      q.SetDatabaseName("Archive");
      q.SetSQL(sql);
      EXPECT_EQ(Run(q), expected) << "one-off: " << sql << "\nafter " << After;
    };
    if (KeptFirst) {
      kept();
      fresh();
    } else {
      fresh();
      kept();
    }
  }
  static std::unique_ptr<TORVQuery> Prepared(const char* Sql) {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName("Archive");
    q->SetSQL(Sql);
    q->Prepare();
    return q;
  }

};

// Each shape alone, so that what its own runs keep is what the next run finds: two runs before
// any change, then one after each change of the cycle, the kept statement running first after
// every other change and the one prepared afresh after the rest.
TEST_P(MultiUserChanges, EveryShapeReadsWhatTheOtherSideCommitted) {
  for (size_t s = 0; s < std::size(kShapes); ++s) {
    const std::unique_ptr<TORVQuery> kept = Prepared(kShapes[s]);
    Check(s, *kept, false, "nothing");
    Check(s, *kept, true, "nothing, run again");
    for (size_t c = 0; c < std::size(kChanges); ++c) {
      Change(c);
      Check(s, *kept, c % 2 == 1, kChanges[c]);
    }
  }
}

// The other process changes the tables and ends; the statements read the change as it left it.
TEST_P(MultiUserChanges, AChangeOfAProcessThatEndedIsRead) {
  if (GetParam() != Changer::Process) GTEST_SKIP() << "the other side is a process";
  std::vector<std::unique_ptr<TORVQuery>> kept;
  for (const char* sql : kShapes) kept.push_back(Prepared(sql));
  for (size_t s = 0; s < kept.size(); ++s) Check(s, *kept[s], false, "nothing");
  Change(0);
  for (size_t s = 0; s < kept.size(); ++s) Check(s, *kept[s], true, kChanges[0]);
  ChangeAndEnd(2);
  for (size_t s = 0; s < kept.size(); ++s) Check(s, *kept[s], s % 2 == 0, "a delete of a process that ended");
}

// The rows of an open table component from its first, one line each ("I|S"), in its order.
std::vector<std::string> TableRows(TORVTable& T) {
  std::vector<std::string> lines;
  for (T.First(); !T.Eof(); T.Next()) lines.push_back(T.FieldByName("I")->AsString() + "|" + T.FieldByName("S")->AsString());
  return lines;
}

std::string InOrder(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

// Table components that stay open while the other side changes the rows: one over T0 with a
// filter, one over T2 in the order of its index within a range. After each change their counts
// (asked first after every other change), their rows and a Locate of a row the changes add and
// take away are what SQLite gives.
TEST_P(MultiUserChanges, OpenTablesCountAndReadWhatTheOtherSideCommitted) {
  TORVTable filtered;
  filtered.SetDatabaseName("Archive");
  filtered.SetTableName("T0");
  filtered.SetFilterText("I > 1");
  filtered.SetFiltered(true);
  filtered.Open();
  TORVTable ranged;
  ranged.SetDatabaseName("Archive");
  ranged.SetTableName("T2");
  ranged.SetIndexName("T2_I");
  ranged.Open();
  ranged.SetRange({2}, {7});
  const auto check = [&](bool CountFirst, const std::string& After) {
    SCOPED_TRACE("after " + After);
    const auto counts = [&] {
      EXPECT_EQ(std::to_string(filtered.RecordCount()) + "\n", SqliteRows("SELECT COUNT(*) FROM T0 WHERE I > 1"));
      EXPECT_EQ(std::to_string(ranged.RecordCount()) + "\n",
                SqliteRows("SELECT COUNT(*) FROM T2 WHERE I >= 2 AND I <= 7"));
    };
    if (CountFirst) counts();
    EXPECT_EQ(SortedLines(TableRows(filtered)), SqliteRows("SELECT I, S FROM T0 WHERE I > 1"));
    EXPECT_EQ(InOrder(TableRows(ranged)), SqliteOrderedRows("SELECT I, S FROM T2 WHERE I >= 2 AND I <= 7 ORDER BY I"));
    if (!CountFirst) counts();
    const bool stored = SqliteRows("SELECT COUNT(*) FROM T0 WHERE I = 7") == "1\n";
    EXPECT_EQ(filtered.Locate("I", 7, {}), stored);
    if (stored) EXPECT_EQ(filtered.FieldByName("S")->AsString(), "g");
  };
  check(true, "nothing");
  for (size_t c = 0; c < std::size(kChanges); ++c) {
    Change(c);
    check(c % 2 == 0, kChanges[c]);
  }
}

INSTANTIATE_TEST_SUITE_P(Changers, MultiUserChanges, ::testing::Values(Changer::Process, Changer::Session),
                         [](const ::testing::TestParamInfo<Changer>& Info) {
                           return Info.param == Changer::Process ? "AnotherProcess" : "AnotherSession";
                         });

}  // namespace multiuser_changes_test
}  // namespace orv::testing
