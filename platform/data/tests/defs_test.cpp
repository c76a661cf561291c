/*
 * Tests the definition lists a dataset is built from. TFieldDefs is checked for its name rules,
 * lookup, copying and the field object each definition creates. TIndexDefs is checked for lookup
 * by name and for choosing an index that gives a requested column order, including how descending
 * and case-insensitive columns and whole-index options exclude a candidate.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/data/database_error.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/data/numeric_field.h"
#include "platform/data/string_field.h"

namespace platform::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(FieldDefsTest, NamesAreUniqueWithoutRegardToCase) {
  TFieldDefs defs;
  defs.Add("ID", ftAutoInc);
  defs.Add("Name", ftString, 40, true);
  EXPECT_THAT([&] { defs.Add("name", ftInteger); },
              ::testing::ThrowsMessage<EDatabaseError>("Duplicate name 'name' in TFieldDefs"));
  EXPECT_THAT([&] { defs.Add("", ftInteger); }, ::testing::ThrowsMessage<EDatabaseError>("Field name missing"));
  // A negative size is refused like a missing name.
  EXPECT_THROW(defs.Add("Neg", ftString, -1), EDatabaseError);
  EXPECT_EQ(defs.IndexOf("NAME"), 1);
  // FieldNo counts from 1, so the second definition is number 2.
  EXPECT_EQ(defs[1]->FieldNo(), 2);
  EXPECT_THAT([&] { defs.Find("Other"); }, ::testing::ThrowsMessage<EDatabaseError>("Field 'Other' not found"));
  // Renaming is held to the same rule: NAME clashes with the other definition, Name.
  EXPECT_THROW(defs[0]->SetName("NAME"), EDatabaseError);

  TFieldDefs copy;
  // Assign gives the copy its own definitions with name, size and Required flag.
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1]->Name(), "Name");
  EXPECT_EQ(copy[1]->Size(), 40);
  EXPECT_TRUE(copy[1]->Required());
}

TEST(FieldDefsTest, CreateFieldObjectGivesTheClassWithNameSizeAndRequired) {
  TFieldDefs defs;
  std::unique_ptr<TField> f = defs.Add("Name", ftString, 40, true)->CreateFieldObject();
  ASSERT_NE(dynamic_cast<TStringField*>(f.get()), nullptr);
  EXPECT_EQ(f->FieldName(), "Name");
  EXPECT_EQ(f->Size(), 40);
  EXPECT_TRUE(f->Required());
  std::unique_ptr<TField> g = defs.Add("G", ftGuid, 10)->CreateFieldObject();
  EXPECT_EQ(g->Size(), 38);  // a GUID's text has one length
  std::unique_ptr<TField> n = defs.Add("N", ftInteger, 0)->CreateFieldObject();
  EXPECT_EQ(n->Size(), 0);
  // Types without a field class give no object. Each name is built from the type's name because
  // duplicate names would be refused.
  for (TFieldType t : {ftUnknown, ftBCD, ftCursor, ftVariant, ftFMTBcd})
    EXPECT_EQ(defs.Add(std::string("X") + FieldTypeName(t), t)->CreateFieldObject(), nullptr) << FieldTypeName(t);
}

class IndexDefsTest : public ::testing::Test {
 protected:
  // Five indexes: a unique primary key, a two-column index, a case-insensitive one on Name, a
  // descending one on DateTime and an expression index on Job.
  IndexDefsTest() {
    defs.Add("PK", "ID", {ixPrimary, ixUnique});
    defs.Add("ByNameDate", "Name;DateTime", {});
    defs.Add("ByNameCI", "Name", {ixCaseInsensitive});
    defs.Add("ByDate", "DateTime", {ixDescending});
    defs.Add("Expr", "Job", {ixExpression});
  }
  TIndexDefs defs;
};

TEST_F(IndexDefsTest, FindIndexForFieldsPrefersExactThenLeadingColumns) {
  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* expected;  // nullptr: none
  };
  // "name" matches ByNameDate, not the exact ByNameCI, because a case-sensitive order was asked
  // for; " Name ; DateTime " shows that blanks around names and separators are dropped.
  const Case cases[] = {
      {"ID", false, "PK"},
      {"name", false, "ByNameDate"},  // leading column of a longer index
      {"Name", true, "ByNameCI"},     // exact, case-insensitive wanted
      {" Name ; DateTime ", false, "ByNameDate"},
      {"DateTime", false, nullptr},  // the only index sorts it descending
      {"DateTime;Name", false, nullptr},
      {"Job", false, nullptr},  // expression indexes never qualify
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    TIndexDef* d = defs.GetIndexForFields(c.fields, c.case_insensitive);
    if (c.expected == nullptr) {
      EXPECT_EQ(d, nullptr) << c.fields;
    } else {
      ASSERT_NE(d, nullptr) << c.fields;
      EXPECT_EQ(d->Name(), c.expected) << c.fields;
    }
  }
  // FindIndexForFields gives what GetIndexForFields would, but a failed search throws with the
  // field list in the message instead of returning nullptr.
  EXPECT_EQ(defs.FindIndexForFields("Name")->Name(), "ByNameDate");
  EXPECT_THAT([&] { defs.FindIndexForFields("Plate"); },
              ::testing::ThrowsMessage<EDatabaseError>("No index for fields 'Plate'"));
}

// The columns asked for order ascending, and texts with case unless a case-insensitive index is
// asked for: an index that sorts one of them another way (the option for the whole index, or the
// column in its list) gives no such order, whichever place it has among the definitions.
TEST(IndexDefsOrderTest, IndexForFieldsOrdersTheLeadingColumnsAscendingWithCase) {
  // desc_fields and case_ins_fields list the columns, in field-list form, that the index sorts
  // descending or without case.
  struct Def {
    const char* name;
    const char* fields;
    TIndexOptions options;
    const char* desc_fields;
    const char* case_ins_fields;
  };
  struct Case {
    const char* title;
    std::vector<Def> defs;
    const char* fields;
    bool case_insensitive;
    const char* expected;  // nullptr: none
  };
  // Each case builds its own list, so the order of definitions within a case shows that an
  // unsuitable index made first does not hide a suitable later one.
  const Case cases[] = {
      {"descending made first", {{"D", "A", {ixDescending}, "A", ""}, {"U", "A", {}, "", ""}}, "A", false, "U"},
      {"descending alone", {{"D", "A", {ixDescending}, "A", ""}}, "A", false, nullptr},
      {"descending option without list", {{"D", "A", {ixDescending}, "", ""}}, "A", false, nullptr},
      {"leading column descending", {{"D", "A;B", {}, "A", ""}, {"U", "A;C", {}, "", ""}}, "A", false, "U"},
      {"later column descending", {{"D", "A;B", {}, "B", ""}}, "A", false, "D"},
      {"asked column descending", {{"D", "A;B", {}, "B", ""}}, "A;B", false, nullptr},
      {"leading text without case", {{"N", "S;A", {}, "", "S"}, {"C", "S;B", {}, "", ""}}, "S", false, "C"},
      {"later text without case", {{"N", "S;T", {}, "", "T"}}, "S", false, "N"},
      {"without case asked", {{"N", "S", {ixCaseInsensitive}, "", "S"}}, "S", true, "N"},
      {"without case asked, descending", {{"N", "S", {ixCaseInsensitive, ixDescending}, "S", "S"}}, "S", true,
       nullptr},
  };
  for (const Case& c : cases) {
    TIndexDefs defs;
    for (const Def& d : c.defs) {
      TIndexDef* def = defs.Add(d.name, d.fields, d.options);
      def->SetDescFields(d.desc_fields);
      def->SetCaseInsFields(d.case_ins_fields);
    }
    TIndexDef* found = defs.GetIndexForFields(c.fields, c.case_insensitive);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.title;
    } else {
      ASSERT_NE(found, nullptr) << c.title;
      EXPECT_EQ(found->Name(), c.expected) << c.title;
    }
  }
}

TEST_F(IndexDefsTest, NamesLookupsAndCopies) {
  EXPECT_EQ(defs.Find("pk")->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_THAT([&] { defs.Find("None"); }, ::testing::ThrowsMessage<EDatabaseError>("Index 'None' not found"));
  EXPECT_THROW(defs.Add("BYDATE", "X", {}), EDatabaseError);
  defs.Add("", "A", {});
  defs.Add("", "B", {});  // unnamed definitions do not clash
  // defs[1] is ByNameDate; giving it DescFields checks that Assign copies the per-column lists
  // too.
  defs[1]->SetDescFields("DateTime");
  TIndexDefs copy;
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), defs.Count());
  EXPECT_EQ(copy[1]->DescFields(), "DateTime");
  // Blanks around names are trimmed and empty entries are dropped.
  EXPECT_THAT(SplitFieldNames(" A; ;B;"), ElementsAre("A", "B"));
}

}  // namespace
}  // namespace platform::data
