// A text read from a wider column, or computed from one, goes into a narrower column when its
// characters fit. A value read from the record is as wide as its column (VARCHAR(8): nine bytes,
// the terminator included), and the write into the record measured that buffer, not the text:
// over A (I, S VARCHAR(8), R VARCHAR(2)) = (1, 'a', 'x'), UPDATE A SET R = S and SET R = S || ''
// were refused with 20056 "Buffer size exceeded", as were a CHAR into a CHAR and a WIDEVARCHAR
// into a WIDEVARCHAR, where SET R = UPPER(S) and SQLite write 'a'. Each row of the table below
// runs on a database file opened multi-user and single-user and on MEMORY tables against
// SQLite; a change is followed by the rows it left. A text longer than the column is still
// refused with 20056 and the row kept (SQLite keeps it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/tests/expect_code.h"

namespace orv::text_from_wider_column_test {

using testing::Store;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, S VARCHAR(8), C CHAR(8), W WIDEVARCHAR(8), MM MEMO, R VARCHAR(2), RC CHAR(2), RW "
    "WIDEVARCHAR(2))",
    "CREATE TABLE B (I INTEGER, R VARCHAR(2), RC CHAR(2), RW WIDEVARCHAR(2))",
    "INSERT INTO A VALUES (1, 'a', 'b', 'c', 'd', 'x', 'y', 'z'), (2, 'ab', 'cd', 'ef', 'gh', NULL, NULL, NULL), (3, "
    "NULL, NULL, NULL, NULL, 'q', 'q', 'q'), (4, 'abc', 'cde', 'efg', 'ghi', 'r', 'r', 'r')",
};

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"UpdateSetColumn",
       {"UPDATE A SET R = S WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET RC = C, RW = W WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET R = C, RC = S, RW = S WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET R = W, RC = W, RW = C WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET R = MM, RC = MM, RW = MM WHERE I < 4", "SELECT * FROM A"}},
      {"UpdateSetComputed",
       {"UPDATE A SET R = S || '' WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET RC = C || '', RW = W || '' WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET R = COALESCE(S, 'n'), RW = COALESCE(W, S, 'n') WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET RC = CASE WHEN I > 1 THEN C ELSE S END WHERE I < 4",
        "SELECT * FROM A"}},
      {"UpdateSetNested",
       {"UPDATE A SET R = (SELECT x.S FROM A x WHERE x.I = A.I) WHERE I < 4", "SELECT * FROM A",
        "UPDATE A SET RW = (SELECT MAX(x.W) FROM A x WHERE x.I < 3), RC = (SELECT x.C FROM A x WHERE x.I = 1)",
        "SELECT * FROM A"}},
      {"Insert",
       {"INSERT INTO B SELECT I, S, C, W FROM A WHERE I < 4", "SELECT * FROM B",
        "INSERT INTO B (I, R, RW) SELECT I + 10, S || '', MM FROM A WHERE I < 4", "SELECT * FROM B",
        "INSERT INTO B VALUES (20, (SELECT S FROM A WHERE I = 2), (SELECT C FROM A WHERE I = 2), (SELECT W FROM A "
        "WHERE I = 2))",
        "INSERT INTO B (I, R) VALUES (21, (SELECT S FROM A WHERE I = 1) || ''), (22, CAST('ab' AS VARCHAR(8)))",
        "SELECT * FROM B"}},
  };
  return cases;
}

class TextFromWiderColumn : public testing::CaseOnStoreTest {};

TEST_P(TextFromWiderColumn, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, TextFromWiderColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// What does not fit is refused, whatever the width of the column it comes from, and the row is
// kept.
class TextFromWiderColumnTooLong : public testing::DifferentialStoreTest,
                                   public ::testing::WithParamInterface<Store> {};

TEST_P(TextFromWiderColumnTooLong, IsRefusedAndTheRowKept) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const char* refused : {
           "UPDATE A SET R = S",
           "UPDATE A SET RC = C WHERE I = 4",
           "UPDATE A SET RW = W WHERE I = 4",
           "UPDATE A SET R = MM WHERE I = 4",
           "UPDATE A SET R = S || '' WHERE I = 4",
           "UPDATE A SET R = (SELECT x.S FROM A x WHERE x.I = 4)",
           "INSERT INTO B (I, R) SELECT I, S FROM A",
           "INSERT INTO B (I, RW) VALUES (5, (SELECT W FROM A WHERE I = 4))",
       }) {
    SCOPED_TRACE(refused);
    ExpectCode(20056, [&] { Ours(refused); });
  }
  // SQLite ran none of them: the rows are the ones the setup left.
  for (const char* rows : {"SELECT * FROM A", "SELECT * FROM B"}) EXPECT_EQ(Compare({rows, rows}), "") << rows;
}

INSTANTIATE_TEST_SUITE_P(Stores, TextFromWiderColumnTooLong, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::text_from_wider_column_test
