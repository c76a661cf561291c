// Locate and FindFirst on a multi-user file while another process puts a row in the slot of the
// row they found, between the search and the read (the key lookups: the access tests).
#include <gtest/gtest.h>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/slot_reuse_lookup.h"
#include "dbengine/sql/orv_expressions.h"

namespace orv::testing {
namespace {

class FilteredSearchSlotReuseTest : public SlotReuseLookupTest {
 protected:
  TORVScopedExpressionEngine expressions;
};

TEST_F(FilteredSearchSlotReuseTest, ASearchShowsTheRowItFoundNeverOneAnotherProcessPutInItsSlot) {
  const SlotReuseSearch searches[] = {
      {"Locate", [](TORVTable& t) { return t.Locate("ID", 2, {}) ? t.FieldByName("ID")->AsInteger() : -1; }, {2, -1}},
      {"FindFirst",
       [](TORVTable& t) {
         t.SetFilterText("ID = 2");
         return t.FindFirst() ? t.FieldByName("ID")->AsInteger() : -1;
       },
       {2, -1}},
  };
  for (const SlotReuseSearch& search : searches) Check(search);
}

}  // namespace
}  // namespace orv::testing
