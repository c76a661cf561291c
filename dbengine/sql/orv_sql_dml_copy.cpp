// Copies of a parsed INSERT, UPDATE or DELETE (TORVSQLCommand::CopyParse): the statement as its
// parse left it, its expressions and its row-finding or row-giving query copied, nothing of a
// run (no kept target table, no plan). A prepared statement whose parse cannot run again as it
// is keeps it and runs every time from such a copy.
#include <memory>
#include <utility>

#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/orv_sql_select.h"

namespace orv {

namespace {

// Copies of a list of owned expressions; false when one cannot be copied.
bool CopyDmlExpressions(const std::vector<std::unique_ptr<TORVExpression>>& From,
                        std::vector<std::unique_ptr<TORVExpression>>& To) {
  To.clear();
  To.reserve(From.size());
  for (const auto& expr : From) {
    if (!expr) {
      To.emplace_back();
      continue;
    }
    std::unique_ptr<TORVExpression> copied = expr->CopyParse();
    if (!copied) return false;
    To.push_back(std::move(copied));
  }
  return true;
}

}  // namespace

std::unique_ptr<TORVSQLCommand> TORVSQLInsert::CopyParse() const {
  auto copy = std::make_unique<TORVSQLInsert>(*LLex, LQuery);
  copy->Token = Token;
  copy->IntoMemory = IntoMemory;
  copy->TableName = TableName;
  copy->DatabaseFileName = DatabaseFileName;
  copy->Password = Password;
  copy->FieldNames = FieldNames;
  copy->FieldValues.resize(FieldValues.size());
  for (size_t i = 0; i < FieldValues.size(); ++i)
    if (!CopyDmlExpressions(FieldValues[i], copy->FieldValues[i])) return nullptr;
  if (InternalSelecter && !(copy->InternalSelecter = InternalSelecter->CopyUnionParse())) return nullptr;
  copy->FSelfContained = FSelfContained;
  return copy;
}

std::unique_ptr<TORVSQLCommand> TORVSQLUpdate::CopyParse() const {
  if (!InternalSelecter || !FSelectLexer) return nullptr;
  auto copy = std::make_unique<TORVSQLUpdate>(*LLex, LQuery);
  copy->Token = Token;
  copy->IntoMemory = IntoMemory;
  copy->DatabaseFileName = DatabaseFileName;
  copy->TableName = TableName;
  copy->Password = Password;
  copy->FTablePseudonym = FTablePseudonym;
  copy->FieldNames = FieldNames;
  copy->IsFieldValuesSubquery = IsFieldValuesSubquery;
  if (!CopyDmlExpressions(FieldValues, copy->FieldValues)) return nullptr;
  if (FieldValuesSubqueryExpr && !(copy->FieldValuesSubqueryExpr = FieldValuesSubqueryExpr->CopyParse()))
    return nullptr;
  // The copy's select reads the token stream this parse built, which the two share. What was
  // learnt there of nested queries depends on their tables: the copy learns it again.
  copy->FSelectLexer = FSelectLexer;
  if (TSQLCommand* select_tokens = FSelectLexer->Command(0)) select_tokens->SubqueryFacts.clear();
  if (!(copy->InternalSelecter = InternalSelecter->CopyUnionParse())) return nullptr;
  return copy;
}

std::unique_ptr<TORVSQLCommand> TORVSQLDelete::CopyParse() const {
  if (!InternalSelecter) return nullptr;
  auto copy = std::make_unique<TORVSQLDelete>(*LLex, LQuery);
  copy->Token = Token;
  copy->IntoMemory = IntoMemory;
  // The select reads the statement's own tokens, which its parse turned into SELECT * FROM ...
  if (!(copy->InternalSelecter = InternalSelecter->CopyUnionParse())) return nullptr;
  return copy;
}

}  // namespace orv
