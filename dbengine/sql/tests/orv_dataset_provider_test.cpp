// The datasets' provider interface, used the way a data provider applies a client's changes:
// it asks whether the dataset speaks SQL and how names are quoted, starts a transaction on the
// dataset's database, offers each change to the dataset's update handler and runs an SQL
// statement for the changes the handler leaves, turns errors into update errors, commits or
// rolls back, and resets the dataset. The table lives in a database file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "platform/data/field.h"

namespace orv::testing {
namespace {

using platform::data::ftInteger;
using platform::data::ftString;
using platform::data::TParams;
using platform::data::Variant;

// One change of a client: the row (ID, NAME) and what happened to it.
struct Change {
  TUpdateKind kind;
  int id;
  std::string name;
};

// A provider reduced to what it asks of a dataset.
class MiniProvider {
 public:
  // Applies Changes to Target; Delta is the dataset that presents each change to the update
  // handler. Commits when every change went through, else rolls back. The errors, as the
  // dataset describes them, are kept.
  void ApplyUpdates(TORVDataSet& Target, TORVTable& Delta, const std::vector<Change>& Changes) {
    ASSERT_TRUE(Target.PSIsSQLBased());
    ASSERT_TRUE(Target.PSIsSQLSupported());
    const std::string q = Target.PSGetQuoteChar();
    const bool own = !Target.PSInTransaction();
    if (own) Target.PSStartTransaction();
    in_transaction_seen = Target.PSInTransaction();
    for (const Change& c : Changes) {
      Delta.Append();
      Delta.FieldByName("ID")->SetAsInteger(c.id);
      Delta.FieldByName("NAME")->SetAsString(c.name);
      Delta.Post();
      try {
        if (Target.PSUpdateRecord(c.kind, Delta)) {
          ++by_handler;
          continue;
        }
        TParams params;
        std::string sql;
        if (c.kind == ukInsert) {
          sql = "INSERT INTO " + q + "ITEMS" + q + " (" + q + "ID" + q + ", " + q + "NAME" + q + ") VALUES (:ID, :NAME)";
        } else if (c.kind == ukModify) {
          sql = "UPDATE " + q + "ITEMS" + q + " SET " + q + "NAME" + q + " = :NAME WHERE " + q + "ID" + q + " = :ID";
        } else {
          sql = "DELETE FROM " + q + "ITEMS" + q + " WHERE " + q + "ID" + q + " = :ID";
        }
        params.CreateParam(platform::data::ftInteger, "ID", platform::data::ptInput)->SetValue(Variant(c.id));
        if (c.kind != ukDelete)
          params.CreateParam(platform::data::ftString, "NAME", platform::data::ptInput)->SetValue(Variant(c.name));
        platform::data::TDataSet* result = &Delta;
        const int32_t rows = Target.PSExecuteStatement(sql, &params, result);
        EXPECT_EQ(result, nullptr);
        if (rows != 1) throw platform::data::EDatabaseError("Record not found or changed by another user");
        ++by_sql;
      } catch (...) {
        errors.push_back(Target.PSGetUpdateException(std::current_exception(),
                                                     errors.empty() ? nullptr : errors.back().get()));
      }
    }
    if (own) Target.PSEndTransaction(errors.empty());
    Target.PSReset();
  }

  int by_handler = 0;
  int by_sql = 0;
  bool in_transaction_seen = false;
  std::vector<std::unique_ptr<EUpdateError>> errors;
};

class DatasetProvider : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CreateFile(dir.File("provider.orv"));
    db = NewDatabase("PROV", dir.File("provider.orv"));
    db->Open();
    target = std::make_unique<TORVTable>();
    target->SetDatabaseName("PROV");
    target->SetTableName("ITEMS");
    target->FieldDefs().Add("ID", ftInteger, 0, true);
    target->FieldDefs().Add("NAME", ftString, 20, false);
    target->IndexDefs().Add("PK", "ID", {platform::data::ixPrimary, platform::data::ixUnique});
    target->CreateTable();
    target->Open();
    for (int id : {1, 2, 3}) target->AppendRecord({id, "item " + std::to_string(id)});
    delta = std::make_unique<TORVTable>();
    delta->SetDatabaseName("MEMORY");
    delta->SetTableName("DELTA");
    delta->FieldDefs().Add("ID", ftInteger, 0, false);
    delta->FieldDefs().Add("NAME", ftString, 20, false);
    delta->CreateTable();
    delta->Open();
  }
  void TearDown() override {
    delta.reset();
    target.reset();
    db.reset();
    EngineTest::TearDown();
  }
  // The rows of ITEMS as another dataset of the file reads them.
  std::string Rows() {
    TORVTable reader;
    reader.SetDatabaseName("PROV");
    reader.SetTableName("ITEMS");
    reader.SetIndexName("PK");
    reader.Open();
    std::string text;
    for (reader.First(); !reader.Eof(); reader.Next())
      text += reader.FieldByName("ID")->AsString() + "=" + reader.FieldByName("NAME")->AsString() + ";";
    return text;
  }

  TORVScopedExpressionEngine expressions;
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> target;
  std::unique_ptr<TORVTable> delta;
};

TEST_F(DatasetProvider, ChangesGoThroughTheHandlerOrSqlAndAreCommitted) {
  // The handler takes the deletes itself (on the target, which the transaction covers) and
  // leaves everything else to the provider's statements.
  std::vector<TUpdateKind> offered;
  target->SetOnUpdateRecord([&](platform::data::TDataSet& D, TUpdateKind Kind, TUpdateAction& Action) {
    EXPECT_EQ(Action, uaFail);
    offered.push_back(Kind);
    if (Kind != ukDelete) return;
    ASSERT_TRUE(target->Locate("ID", Variant(D.FieldByName("ID")->AsInteger()), {}));
    target->Delete();
    Action = uaApplied;
  });
  EXPECT_FALSE(target->PSInTransaction());
  MiniProvider provider;
  provider.ApplyUpdates(*target, *delta,
                        {{ukModify, 1, "first"}, {ukInsert, 4, "it's new"}, {ukDelete, 2, ""}, {ukModify, 3, "third"}});
  EXPECT_TRUE(provider.errors.empty()) << provider.errors.front()->what();
  EXPECT_TRUE(provider.in_transaction_seen);
  EXPECT_EQ(provider.by_handler, 1);
  EXPECT_EQ(provider.by_sql, 3);
  EXPECT_EQ(offered, (std::vector<TUpdateKind>{ukModify, ukInsert, ukDelete, ukModify}));
  EXPECT_FALSE(target->PSInTransaction());
  EXPECT_FALSE(target->DBFlag(dbfProvider));
  EXPECT_EQ(Rows(), "1=first;3=third;4=it's new;");
  // The reset dataset shows what the updates left.
  EXPECT_TRUE(target->Active());
  EXPECT_EQ(target->RecordCount(), 3);

  // Without a handler nothing is applied by the dataset itself.
  target->SetOnUpdateRecord(nullptr);
  EXPECT_FALSE(target->PSUpdateRecord(ukDelete, *delta));
}

TEST_F(DatasetProvider, AFailedChangeRollsBackTheWholeApplyWithChainedErrors) {
  MiniProvider provider;
  provider.ApplyUpdates(*target, *delta,
                        {{ukModify, 1, "changed"}, {ukInsert, 2, "duplicate key"}, {ukModify, 9, "no such row"}});
  ASSERT_EQ(provider.errors.size(), 2u);
  EXPECT_EQ(provider.errors[0]->ErrorCode(), -1);
  EXPECT_EQ(provider.errors[0]->PreviousError(), 0);
  EXPECT_NE(std::string(provider.errors[0]->what()).find("Duplicate found"), std::string::npos)
      << provider.errors[0]->what();
  EXPECT_EQ(provider.errors[1]->PreviousError(), -1);
  EXPECT_EQ(std::string(provider.errors[1]->what()), "Record not found or changed by another user");
  ASSERT_TRUE(provider.errors[1]->OriginalException());
  EXPECT_THROW(std::rethrow_exception(provider.errors[1]->OriginalException()), platform::data::EDatabaseError);
  // An update error passed on keeps its code and context; the chain is new.
  const auto again = target->PSGetUpdateException(
      std::make_exception_ptr(EUpdateError("again", "ITEMS", 42, 7, nullptr)), provider.errors[1].get());
  EXPECT_EQ(again->ErrorCode(), 42);
  EXPECT_EQ(again->Context(), "ITEMS");
  EXPECT_EQ(again->PreviousError(), -1);

  EXPECT_FALSE(target->DBFlag(dbfProvider));
  EXPECT_EQ(Rows(), "1=item 1;2=item 2;3=item 3;");
}

TEST_F(DatasetProvider, StatementsTransactionsAndTheirFailures) {
  // A statement with a copy of the parameters: the caller's stay as they were.
  TParams params;
  params.CreateParam(platform::data::ftInteger, "LOW", platform::data::ptInput)->SetValue(Variant(2));
  EXPECT_EQ(target->PSExecuteStatement("UPDATE ITEMS SET NAME = 'x' WHERE ID >= :LOW", &params), 2);
  EXPECT_EQ(params.ParamByName("LOW")->Value().AsInteger(), 2);
  EXPECT_EQ(target->PSExecuteStatement("DELETE FROM ITEMS WHERE ID = 3", nullptr), 1);
  EXPECT_THROW(target->PSExecuteStatement("DELETE FROM NOWHERE", nullptr), EORVException);
  EXPECT_EQ(Rows(), "1=item 1;2=x;");

  // A transaction that cannot start leaves the database as it was.
  db->StartTransaction();
  EXPECT_THROW(target->PSStartTransaction(), std::exception);
  EXPECT_FALSE(target->DBFlag(dbfProvider));
  db->Rollback();
  target->PSStartTransaction();
  EXPECT_TRUE(target->DBFlag(dbfProvider));
  EXPECT_EQ(target->PSExecuteStatement("INSERT INTO ITEMS (ID, NAME) VALUES (5, 'five')", nullptr), 1);
  target->PSEndTransaction(false);
  EXPECT_FALSE(target->DBFlag(dbfProvider));
  EXPECT_EQ(Rows(), "1=item 1;2=x;");

  // A closed dataset stays closed on reset; the provider adds no attributes.
  target->Close();
  target->PSReset();
  EXPECT_FALSE(target->Active());
  EXPECT_FALSE(target->PSInTransaction());
  std::vector<std::pair<std::string, Variant>> attributes{{"kept", Variant(1)}};
  target->PSGetAttributes(attributes);
  EXPECT_EQ(attributes.size(), 1u);

  // Without the SQL layer a statement fails loudly and runs nothing.
  IORVProviderStatementRunner* runner = SetProviderStatementRunner(nullptr);
  std::string message;
  try {
    target->PSExecuteStatement("DELETE FROM ITEMS", nullptr);
  } catch (const EORVException& e) {
    message = e.what();
  }
  SetProviderStatementRunner(runner);
  EXPECT_EQ(message, "Cannot execute the statement: the SQL layer is not started - Native error: 10602");
  EXPECT_EQ(Rows(), "1=item 1;2=x;");
}

}  // namespace
}  // namespace orv::testing
