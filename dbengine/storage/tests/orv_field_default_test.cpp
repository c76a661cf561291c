#include "dbengine/storage/orv_field_default.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/storage/tests/support/expression_double.h"

namespace orv {
namespace {

TEST(UnquoteDefaultText, TakesOnlyAWholeConstantWithItsInnerQuotesDoubled) {
  struct Case {
    const char* Stored;
    bool Constant;
    const char* Text;
  };
  const std::vector<Case> cases = {
      {"\"2024-01-01\"", true, "2024-01-01"},  {"\"\"", true, ""},          {"\"say \"\"hi\"\"\"", true, "say \"hi\""},
      {"\"a\"b\"", false, ""},                 {"\"a\"\"", false, ""},      {"2024-01-01", false, ""},
      {"\"", false, ""},                       {"'x'", false, ""},          {"NOW", false, ""},
  };
  for (const Case& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(UnquoteDefaultText(c.Stored, text), c.Constant) << c.Stored;
    EXPECT_EQ(text, c.Constant ? c.Text : "unchanged") << c.Stored;
  }
}

// Why a column cannot hold the default it stores, by the form of the default; empty where it
// can, where it has none, for a BLOB column and for an expression evaluated at each insert.
TEST(StoredDefaultRefusal, NamesEachDefaultItsColumnCannotHold) {
  struct Case {
    const char* Name;
    TORVAdvancedFieldType Type;
    int32_t Size;
    std::function<void(TORVVariant&)> Default;
    std::string Refusal;  // a part of what is answered, or empty for none
  };
  const std::vector<Case> cases = {
      {"a day 0", aftDate, 0, [](TORVVariant& v) { v.SetDataAsORVDate(0); },
       "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {"a whole day", aftTime, 0, [](TORVVariant& v) { v.SetDataAsORVTime(86400000); },
       "a time of 86400000 ms, outside a day"},
      {"a timestamp of day 0", aftTimeStamp, 0, [](TORVVariant& v) { v.SetDataAsORVDateTime({0, 0}); },
       "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {"300 of a SHORTINT", aftShortint, 0, [](TORVVariant& v) { v.SetDataAsSignedInt32(300); },
       "300 (300 is not a valid value for field 'C'. The allowed range is -128 to 127"},
      {"a text no date reads from", aftDate, 0, [](TORVVariant& v) { v.SetDataAsAnsiString("\"abc\""); },
       "'abc' (Cannot cast from"},
      {"a text too long", aftString, 3, [](TORVVariant& v) { v.SetDataAsAnsiString("\"abcd\""); },
       "'abcd' (Buffer size exceeded"},
      {"a date", aftDate, 0, [](TORVVariant& v) { v.SetDataAsORVDate(738886); }, ""},
      {"a text of a date", aftDate, 0, [](TORVVariant& v) { v.SetDataAsAnsiString("\"2024-01-01\""); }, ""},
      {"a text of a time", aftTime, 0, [](TORVVariant& v) { v.SetDataAsAnsiString("\"10:00:00\""); }, ""},
      {"a text that fits", aftString, 3, [](TORVVariant& v) { v.SetDataAsAnsiString("\"abc\""); }, ""},
      {"NULL", aftDate, 0, [](TORVVariant&) {}, ""},
      {"a BLOB's text", aftMemo, 0, [](TORVVariant& v) { v.SetDataAsAnsiString("anything"); }, ""},
      // Without the expression engine, a text that is no constant may be an expression.
      {"a word", aftDate, 0, [](TORVVariant& v) { v.SetDataAsAnsiString("CURRENT_DATE"); }, ""},
  };
  for (const Case& c : cases) {
    TORVFieldDef field;
    field.Name = "C";
    field.SetFieldDefDataType(c.Type, c.Size);
    c.Default(*field.DefaultValue);
    field.CreateDefaultValueExprIfNeeded();
    const std::string refusal = StoredDefaultRefusal(field);
    if (c.Refusal.empty())
      EXPECT_EQ(refusal, "") << c.Name;
    else
      EXPECT_EQ(refusal.rfind(c.Refusal, 0), 0u) << c.Name << ": " << refusal;
  }
  // With the expression engine, the expression it recognises is evaluated at each insert, and a
  // text it does not is judged as it stands.
  testing::ScopedDefaultExpressionFactory expressions;
  TORVFieldDef field;
  field.Name = "C";
  field.SetFieldDefDataType(aftInteger, 0);
  field.DefaultValue->SetDataAsAnsiString("EXPR:42");
  field.CreateDefaultValueExprIfNeeded();
  EXPECT_EQ(StoredDefaultRefusal(field), "");
  field.DefaultValue->SetDataAsAnsiString("x");
  field.CreateDefaultValueExprIfNeeded();
  EXPECT_NE(StoredDefaultRefusal(field), "");
}

}  // namespace
}  // namespace orv
