#pragma once
// The node of a nested SELECT inside an expression: it answers for the query as a scalar
// value, as the first row's values, as EXISTS, as IN and as a quantified comparison. Whether
// the nested query depends on the outer one (correlated) is decided once, when the node is
// made; an uncorrelated query runs once and its result is reused, a correlated one runs again
// for every outer record, against that record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_sql_select.h"

namespace orv {

class TORVExprNodeSubquery : public TORVExprNode, public IORVSubqueryNode {
 public:
  // Parses the SELECT at the lexer's current token to step over it (the lexer is left on the
  // first token after it) and decides whether it is correlated. Lexer and Dataset are
  // borrowed and must outlive the node.
  TORVExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, IORVSQLQuery* Dataset, TORVLexer& Lexer);
  ~TORVExprNodeSubquery() override;

  TORVVariant& GetDataValue() override;
  // A node for the same place of the same statement, with a copy of the nested statement's
  // parse; whether it is correlated is decided afresh, as a parse would (the nested query's
  // tables may have changed since), unless the statement's current run has learnt it already.
  TORVExprNodePtr CopyParse() const override;
  bool Exists() override;
  bool IsValueIn(const TORVVariant& Value) override;
  bool QuantifiedCompare(TORVDataOperator Operator, TORVQuantifier Quantifier, const TORVVariant& Value) override;
  void ResetSubqueryFieldValues() override;
  TORVVariant* GetSubqueryFieldValue(int32_t FieldNo) override;

  // None of these reaches the nested query's own expressions: they bind the outer record.
  void AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  void AssignCursorBuffer(const void* Buffer, bool ApplyToParentQueryFields) override;
  void AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  // Whether every condition of the nested query can be applied with AO (a part of Sources, the
  // FROM of the query around) as its outer query.
  bool CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                     bool ForHavingClause) override;
  // Where CanBeAssigned with AO (nil: none) as the outer query answered False, raises what a run
  // there would: the nested query's own error when it cannot be built (30197 for a name that no
  // query reaches), else 30144 for a condition that none can apply.
  [[noreturn]] void RaiseNotAssignable(IORVAO* AO);
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Learnt with the type, from the nested query's plan.
  bool GivesCountOfDays() override;

  bool Correlated() const { return FCorrelated; }
  // Whether the nested query, at any depth (its derived tables and nested queries included),
  // may read the table EngineTableName (the engine's 8-bit name): a name of its text is that
  // name (any letter case), or a parameter gives one of its names. True also when its text is
  // no longer at hand. An UPDATE whose SET, or an INSERT whose VALUES, reads the changed table so
  // computes its values first.
  bool MayReadTable(const std::string& EngineTableName) const;
  // How often the nested query has run (tests of the caches).
  int32_t RunCount() const { return FRunCount; }
  int32_t LocateCount() const { return FLocateCount; }
  // How many nested statements this thread has parsed (not copied) so far: tests of kept parses.
  static uint64_t NestedParses();

 private:
  // A node for the place TokenNo of command CommandNo, nothing parsed or decided yet.
  TORVExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, IORVSQLQuery* Dataset, TORVLexer& Lexer,
                       int32_t CommandNo, int32_t TokenNo);
  // Records what is known of the nested SELECT at this place for the parses that follow.
  void RecordFacts();
  using TCheckResultsMethod = bool (TORVExprNodeSubquery::*)();
  bool RunQueryAndCheckResults(TCheckResultsMethod CheckMethod);
  bool CheckGetDataValue();
  bool CheckGetFieldValues();
  bool CheckExists();
  bool CheckIsValueIn();
  bool CheckQuantifiedCompare();
  // The nested statement as parsed at its tokens, ready to be planned: parsed at the first
  // call (the lexer's position is restored), a copy of that parse at every further one
  // (TORVSQLCommand::CopyParse), so that a correlated query run for every outer row is parsed
  // once. The node lives for one run of its statement, while the tables keep their columns.
  std::unique_ptr<TORVSQLUnion> ParseAgain();
  // Whether every condition of the nested query applies with AO as its outer query (built
  // to find out), Sources the whole FROM of AO's query (nil: AO is the whole); without AO,
  // whether it applies with no query around it at all.
  bool BuildsWithoutOuterQuery(IORVAO* AO, IORVAO* Sources = nullptr);
  // The nested query's tree, built to learn the type and size of its first column.
  std::unique_ptr<TORVAO> BuildToDescribe(TORVSQLUnion& Command);
  // The first column's type, and whether it is a count of days, learnt from such a tree and
  // recorded for the place.
  TORVAdvancedFieldType DescribeFirstColumn(bool& CountOfDays);
  // What the nested query gets as its outer operator: Outer (a part of Sources, the FROM of this
  // node's query, where that is being planned) with the queries around this node's own query
  // behind it; nil without Outer.
  IORVAO* OuterQuery(IORVAO* Outer, IORVAO* Sources = nullptr);
  // Takes the outer operator and cursor of this node's query from a binding that names them.
  void KeepEnclosingQuery(IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  // The command that holds the nested SELECT, and what is known of the SELECT at this place
  // (nullptr when nothing, or when the command's tokens changed since).
  TSQLCommand* Command() const;
  TSubqueryFacts* Facts() const;
  TORVAODataset& Result() const;
  // The stored name of the column the result shows first (what the answers search).
  std::string FirstFieldName() const;

  bool FMustHaveOneField, FMustHaveOneRow;
  std::vector<std::unique_ptr<TORVVariant>> FFieldValues;
  IORVSQLQuery* LDataset;
  TORVLexer* LLexer;
  IORVAO* LAO = nullptr;
  // The outer operator and cursor of the query this node belongs to (the queries around the
  // next one out, as the nested query sees them through FOuterScope).
  IORVAO* LEnclosingAO = nullptr;
  TORVCursor* LEnclosingCursor = nullptr;
  TORVOuterQueryScope FOuterScope;
  // The operator the last successful CanBeAssigned named (where the condition was placed).
  IORVAO* FAssignableAO = nullptr;
  TORVCursor* LCursor = nullptr;
  const void* LCursorRecordBuffer = nullptr;
  std::unique_ptr<TORVSQLUnion> FSubquery;
  // The nested statement's parse, never planned: what ParseAgain and CopyParse copy (made by
  // the first of them that needs it).
  mutable std::unique_ptr<TORVSQLUnion> FNestedParse;
  int32_t FCommandNo = -1, FTokenNo = -1;
  int32_t FEndTokenNo = -1;  // the first token after the nested SELECT
  const TORVVariant* LValueToCheck = nullptr;
  TORVVariant FPriorValueToCheck;
  bool FPriorResult = false;
  bool FPriorResultInitalized = false;
  TORVDataOperator FCompareOperator = doUNDEFINED;
  TORVQuantifier FCompareQuantifier = qUNDEFINED;
  bool FCorrelated = false;
  // The uncorrelated result has its index on the first column.
  bool FResultIndexed = false;
  // An uncorrelated result of integers is read once into a sorted list of its distinct values,
  // and an integer value under test is found there instead of through the result's index.
  bool FResultSetRead = false;
  bool FIntegerResult = false;
  std::vector<int64_t> FIntegerValues;
  bool FIntegerResultHoldsNull = false;  // what a NULL value under test finds there
  int64_t FPriorInteger = 0;
  bool FPriorIntegerKept = false;
  bool FPriorIntegerResult = false;
  bool ReadIntegerResult();
  bool LocateInResult();
  // Whether the result's first column holds a value equal to LValueToCheck.
  bool FindInResult();
  int32_t FRunCount = 0;
  int32_t FLocateCount = 0;
};

// Registers the subquery node with the expression grammar once per process, unless another
// factory is registered (the processor does this when it is made).
void RegisterSubqueryNodeFactory();

}  // namespace orv
