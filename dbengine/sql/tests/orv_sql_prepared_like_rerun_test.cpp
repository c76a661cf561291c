// A prepared LIKE run again finds what its first run found. A pattern of a fixed text and one
// final "%" becomes a prefix comparison when it is parsed, its "%" cut off; a run of the kept
// statement read the parameter's whole text again, so that 'ab%' run a second time compared
// with 'ab%' itself and found no row (NOT LIKE: every row, a DELETE deleting the rows it must
// keep). Each statement is prepared once and run with a pattern, again without a new value,
// with the same pattern, with others and back, on every store, with and without an index on
// the column, against SQLite (whose LIKE is made case-sensitive, as the dialect's is).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"

namespace orv::prepared_like_rerun_test {
namespace {

using platform::data::ftInteger;
using platform::data::ftString;
using testing::Bound;
using testing::BoundValue;

BoundValue P(const char* Pattern) { return Bound("p", ftString, Pattern); }

struct LikeRerunCase {
  const char* Name;
  const char* Sql;  // "engine ||| sqlite" where they differ
  std::vector<std::vector<BoundValue>> Runs;
  const char* Check = "";  // after a change: the rows it left
};

const std::vector<LikeRerunCase>& Cases() {
  static const std::vector<LikeRerunCase> cases = {
      {"Select", "SELECT ID FROM W WHERE V LIKE :p",
       {{P("ab%")}, {}, {P("ab%")}, {P("b%")}, {P("ab%")}, {P("a_c")}, {}, {P("%b%")}, {P("ab%")}, {}}},
      {"NotLike", "SELECT ID FROM W WHERE V NOT LIKE :p", {{P("ab%")}, {}, {P("ab%")}, {P("abc%")}, {}}},
      {"Escaped", "SELECT ID FROM W WHERE V LIKE :p ESCAPE '!'", {{P("ab%")}, {}, {P("ab!%")}, {P("ab%")}}},
      {"OrEquality",
       "SELECT ID FROM W WHERE V = :a OR V LIKE :p",
       {{Bound("a", ftString, "b"), P("ab%")}, {}, {Bound("a", ftString, "abc")}, {P("ab%")}, {}}},
      {"AndOtherParameter",
       "SELECT ID FROM W WHERE V LIKE :p AND N > :n",
       {{P("ab%"), Bound("n", ftInteger, "0")}, {Bound("n", ftInteger, "0")}, {Bound("n", ftInteger, "1")}, {}}},
      {"Upper", "SELECT ID FROM W WHERE UPPER(V) LIKE :p", {{P("AB%")}, {}, {P("AB%")}, {P("B%")}, {P("AB%")}}},
      {"WideColumn", "SELECT ID FROM W WHERE WV LIKE :p", {{P("ab%")}, {}, {P("ab%")}, {P("b%")}, {P("ab%")}}},
      {"SelectList", "SELECT ID, CASE WHEN V LIKE :p THEN 1 ELSE 0 END FROM W", {{P("ab%")}, {}, {P("ab%")}}},
      {"Join", "SELECT W.ID, X.ID FROM W JOIN W X ON X.ID = W.ID AND X.V LIKE :p", {{P("ab%")}, {}, {P("ab%")}}},
      {"Update", "UPDATE W SET N = N + 1 WHERE V LIKE :p", {{P("ab%")}, {}, {P("ab%")}, {P("b%")}, {P("ab%")}},
       "SELECT ID, N FROM W"},
      {"Delete", "DELETE FROM W WHERE V NOT LIKE :p", {{P("ab%")}, {}, {P("ab%")}}, "SELECT ID, V FROM W"},
  };
  return cases;
}

// Every case without and with an index on V.
const std::vector<std::pair<std::string, size_t>>& Runs() {
  static const std::vector<std::pair<std::string, size_t>> runs = [] {
    std::vector<std::pair<std::string, size_t>> all;
    for (size_t i = 0; i < Cases().size(); ++i) {
      all.emplace_back(Cases()[i].Name, i);
      all.emplace_back(std::string(Cases()[i].Name) + "_Indexed", i);
    }
    return all;
  }();
  return runs;
}

class PreparedLikeRerun : public testing::PreparedAgreementTest {};

TEST_P(PreparedLikeRerun, FindsWhatItsFirstRunFound) {
  OpenStore(std::get<1>(GetParam()));
  const auto& [run_name, case_no] = Runs()[std::get<0>(GetParam())];
  const LikeRerunCase& the = Cases()[case_no];
  Exec("PRAGMA case_sensitive_like = ON");
  ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE W (ID INTEGER, V VARCHAR(8), WV WIDESTRING(8), N INTEGER)"));
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO W VALUES (1, 'abc', 'abc', 0), (2, 'abd', 'abd', 1), (3, 'b', 'b', 2), "
                               "(4, 'ab', 'ab', 3)"));
  if (run_name.find("_Indexed") != std::string::npos) {
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX W_V ON W (V)"));
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX W_WV ON W (WV)"));
  }
  ExpectRunsAgree(the.Sql, the.Runs, the.Check);
}

INSTANTIATE_TEST_SUITE_P(Statements, PreparedLikeRerun, testing::CasesOnAllStores(Runs().size()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, testing::Store>>& Info) {
                           return Runs()[std::get<0>(Info.param)].first + "_" +
                                  testing::StoreName(std::get<1>(Info.param));
                         });

}  // namespace
}  // namespace orv::prepared_like_rerun_test
