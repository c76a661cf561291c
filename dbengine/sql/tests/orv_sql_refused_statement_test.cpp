// A statement that is refused changes nothing: a shared MEMORY table keeps the name it is
// listed under (the spelling of a query that opened it while parsing is not copied onto it),
// its rows stay, and no temporary table is left behind. A query that runs with another
// spelling of the name does not rename the table either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_test_support.h"

namespace orv::testing {
namespace {

class RefusedStatement : public SqlTest {
 protected:
  std::vector<std::string> Tables(TORVLocalSession& Session) {
    std::vector<std::string> list;
    Session.GetTablesList(list);
    return list;
  }
};

TEST_F(RefusedStatement, ChangesNeitherTheListedNameNorTheRows) {
  MakeTable("ITEMS", {{"ID", aftInteger}, {"NAME", aftString, 10}}, {{int64_t{1}, "a"}, {int64_t{2}, "b"}});
  const std::vector<std::string> temp_before = Tables(*temp);
  for (const char* refused : {
           "SELECT ID FROM ITEMS WHERE ID = (SELECT COUNT(*) FROM items) FR",
           "SELECT ID FROM items WHERE NOPE = 1",
           "SELECT i.ID FROM items i JOIN Items j ON i.ID = j.ID WHERE",
           "SELECT ID FROM ITEMS WHERE ID IN (SELECT ID FROM items WHERE ID > ) ",
           "UPDATE items SET ID = ID + 1 WHERE NAME = (SELECT NAME FROM iTeMs) X",
           "DELETE FROM items WHERE ID = (SELECT COUNT(*) FROM items) FR",
       }) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(Run(refused), EORVException);
    EXPECT_EQ(Tables(*memory), std::vector<std::string>{"ITEMS"});
    EXPECT_EQ(Tables(*temp), temp_before);
    EXPECT_EQ(RowsText(Run("SELECT ID, NAME FROM ITEMS ORDER BY ID")), "1|'a'\n2|'b'\n");
  }
  // A query that runs with another spelling finds the table and leaves its name alone.
  EXPECT_EQ(RowsText(Run("SELECT COUNT(*) FROM items")), "2\n");
  EXPECT_EQ(Tables(*memory), std::vector<std::string>{"ITEMS"});
}

}  // namespace
}  // namespace orv::testing
