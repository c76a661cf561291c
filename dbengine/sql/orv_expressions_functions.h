#pragma once
// The nodes that compute values: arithmetic and the math functions, the string and date
// functions, CAST, CASE and COALESCE, MIMETOBIN, LASTAUTOINC and ROWNUM. Besides its value
// every node tells the type and size of its result, from which the select list creates the
// result columns; CONCAT, CASE and COALESCE insert CAST nodes so that every operand has the
// result's type.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/orv_date_format.h"
#include "dbengine/sql/orv_expressions_nodes.h"

namespace orv {

// ---- Texts among which a memo is ------------------------------------------------------------

// A memo holds texts of any length: a result made of texts a memo is among (a concatenation,
// the branches of CASE and COALESCE) is a memo too, a wide one when any of them is wide, so
// that no text is cut to a column's size. aftUnknown when no memo is among Types.
TORVAdvancedFieldType MemoResultType(const std::vector<TORVAdvancedFieldType>& Types);
// The text type that stands for a memo type in a conversion: aftWideString for a wide memo,
// aftString for the others.
TORVAdvancedFieldType MemoTextType(TORVAdvancedFieldType MemoType);

// Joins the texts of Node's operands after the first to Value, the first one's value as a text
// (or NULL), from the left, a NULL of any type read as the empty text: what || gives, and + where
// its first operand is a text. NULL when every text is empty. (orv_expressions_strings.cpp)
void JoinOperandTexts(TORVExprNode& Node, TORVVariant& Value);

// ---- Arithmetic -----------------------------------------------------------------------------

class TORVExprNodeArithmetic : public TORVExprNode {
 public:
  using TORVExprNode::TORVExprNode;

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  // Bound anew, or a parameter's constant among the operands took a new value (of another type):
  // what the operands are made of is learnt again.
  void ParameterChanged() override {
    FOperandDates.clear();
    FJoinsTexts = TJoinsTexts::Unknown;
  }
  // Where this node is a sum or a negation: its operands that are sums or negations are terms of
  // it (parentheses put a sum inside a sum, (D2 + (D2 - D)) - D2, and a minus before them a
  // negation), so that they judge a day moved out of the calendar by the whole sum. Called once
  // the operands are in place, by the parse and by a copy of it.
  void LinkTerms();

 private:
  // What each operand is made of (DatesIn), learnt the first time a value asks and kept for the
  // operands the node then has: decided from the statement, once, not for every row.
  struct TOperandDates {
    const TORVExprNode* Node = nullptr;
    int32_t Dates = 0;
  };
  const std::vector<TOperandDates>& OperandDates();
  // The dates of the operands before operand I and of operand I.
  struct TDatesAtStep {
    int32_t Before = 0, Term = 0;
  };
  TDatesAtStep DatesAt(int32_t I);
  // Whether no operand holds a date (counts of days and numbers alone).
  bool NoDateAmongOperands();
  // Whether operand I, a DATE, is a count of days rather than a date.
  bool IsCountOfDays(int32_t I);
  // Whether the sum of the operands up to some operand from From on holds no date.
  bool SumFromIsACount(int32_t From);
  // Whether a sum that holds operand I of this one is a count of days (its dates cancel out):
  // this sum read from the left up to operand I or beyond, or a sum it is a term of through
  // parentheses and negations, read so up to this one or beyond.
  bool CountsAsAWhole(int32_t I);
  // Adds Term, the value of operand I, where a DATE stands beside a DATE (AddDays) or beside a
  // TIMESTAMP (MoveMoment).
  void AddDays(int32_t I, const TORVVariant& Term);
  void MoveMoment(int32_t I, const TORVVariant& Term);
  void AddData();
  void SubData();
  void MulData();
  void DivData();
  void GetABSValue();
  void GetROUNDValue();
  // The child's value as a double through Function (a NULL argument: 30016).
  void MathFunction(double (*Function)(double));

  std::vector<TOperandDates> FOperandDates;
  // Whether this is a sum whose first operand is a text (GetDataType), so that every + of it
  // joins texts, read from the left, where that operand is NULL too: learnt the first time a
  // value asks and kept while the operands are bound as they were, so that a row's NULL text
  // never makes it arithmetic.
  enum class TJoinsTexts : uint8_t { Unknown, No, Yes };
  TJoinsTexts FJoinsTexts = TJoinsTexts::Unknown;
  // The sum or negation this node is a term of (LinkTerms), which owns it; nil for none.
  TORVExprNodeArithmetic* FEnclosingSum = nullptr;
};

// How many dates a value of Node is made of, the negated ones less, decided from the tree and
// its columns' types, never from a value: a DATE column, constant or CAST is one date and its
// negation minus one, a sum the sum of its terms' (so a DATE less a DATE counts none: it is a
// count of days); MIN and MAX count what their argument counts, ABS of a count none (the square
// SQR gives of one is a number), a CASE or a COALESCE what its
// branches count where they count alike (a NULL or a number beside counts), a nested query what
// its first column counts; a product or a quotient of counts and numbers counts none. Any other
// DATE is one date, anything else none. (orv_expressions_day_counts.cpp)
int32_t DatesIn(TORVExprNode& Node);

// RAND draws from one generator for the whole process. Tests seed it for repeatable runs.
void SetRandSeed(uint32_t Seed);
// A number from 0 to n - 1; n must be positive (30620 otherwise).
int32_t RandomBelow(int32_t n);

// ---- Strings --------------------------------------------------------------------------------

class TORVExprNodeStringFunction : public TORVExprNode {
 public:
  using TORVExprNode::TORVExprNode;

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Bound anew to a plan's operands: what a concatenation is, a text or a value of another type,
  // is learnt again. A run's cursor and a parameter's new value leave it as it is: a parameter's
  // type and whether it is NULL are the statement's (another value of either parses the
  // statement anew), so that a kept statement's runs never ask it again.
  void AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override {
    FJoined = TJoined::Unknown;
    TORVExprNode::AssignAO(AO, ParentQueryAO, ParentCursor);
  }

 private:
  // Value := a copy of the first child's value, as a text; True when it is not NULL.
  bool InitStringValue();
  // Operand C (of type CType) of a concatenation of Type: C itself where it is of Type, or a
  // CAST in a text, which keeps its own type; else a CAST of C to Type, which takes C's place in
  // the tree.
  TORVExprNode* CastOperand(TORVExprNode* C, TORVAdvancedFieldType CType, TORVAdvancedFieldType Type);
  void Concat();
  void CaseMap();
  void Trim();
  void Length();
  void Pos();
  void Substring();

  // Whether a concatenation is a text by its type (GetDataType), or a value of another type (a
  // number, where no operand is a text: 1 || 2 is the INTEGER 12), whose joined text is read as
  // that type, as its result column reads it. Learnt the first time a value asks and kept while
  // the operands are bound as they were: decided from the statement, so that the value is the
  // same in every place it stands, never from a row.
  enum class TJoined : uint8_t { Unknown, Text, Typed };
  TJoined FJoined = TJoined::Unknown;
  TORVBaseFieldType FJoinedType = bftVarchar;
};

// ---- Dates ----------------------------------------------------------------------------------

class TORVExprNodeDateFunction : public TORVExprNode {
 public:
  // SYSDATE, CURRENT_DATE, CURRENT_TIME (no children; the clock is the process clock).
  explicit TORVExprNodeDateFunction(TORVDataOperator Op);
  // TODATE and TOSTRING with their format text.
  TORVExprNodeDateFunction(TORVDataOperator Op, TORVExprNodePtr Node, const std::string& FormatStr);
  // EXTRACT.
  TORVExprNodeDateFunction(TORVDataOperator Op, TORVDateTimeExtractField ExtractField, TORVExprNodePtr ExtractSource);

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  std::unique_ptr<TDateFormater> DateFormater;  // nil for EXTRACT and the current-time words
  TORVDateTimeExtractField ExtractDateTimeField = dtefYear;

 private:
  void ToDate();
  void ToString();
  void Extract();
};

// ---- CAST -----------------------------------------------------------------------------------

class TORVExprNodeCast : public TORVExprNode {
 public:
  // CastSizeNode (may be nil) becomes the second child.
  TORVExprNodeCast(TORVExprNodePtr Node, TORVAdvancedFieldType CastType, TORVExprNodePtr CastSizeNode);

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override { return FCastType; }
  int32_t GetDataSize() override;

  TORVAdvancedFieldType FCastType;
  TORVExprNode* LCastSizeNode = nullptr;  // one of the children

 private:
  // The size argument's value; without one the longest text a cast keeps.
  int32_t CastSize();

  // What a value is cast to, decided from FCastType by the first value (DecideTarget), not for
  // every row, nor for every node the parse makes and drops: a memo's text (FToMemoText), else
  // the storage type of FCastType; bftUnknown until decided.
  [[gnu::noinline]] void DecideTarget();
  bool FToMemoText = false;
  TORVBaseFieldType FTarget = bftUnknown;
};

// ---- CASE and COALESCE ----------------------------------------------------------------------

class TORVExprNodeCase : public TORVExprNode {
 public:
  // CASE input WHEN ... (the input is the first child).
  static std::unique_ptr<TORVExprNodeCase> CreateSimpleCase(TORVExprNodePtr InputExpression);
  // CASE WHEN condition ...
  static std::unique_ptr<TORVExprNodeCase> CreateSearchedCase();
  static std::unique_ptr<TORVExprNodeCase> CreateCoalesce(std::vector<TORVExprNodePtr> Nodes);

  // Each records the node and appends it to the children, which own it.
  void AddWhenExpression(TORVExprNodePtr Node);
  void AddResultExpression(TORVExprNodePtr Node);
  void SetElseResultExpression(TORVExprNodePtr Node);

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Bound anew, or a parameter's constant below took a new value: the type is learnt again.
  void ParameterChanged() override { FGivesDate = TGivesDate::Unknown; }

  // They point into the children.
  std::vector<TORVExprNode*> FWhenExpressions;
  std::vector<TORVExprNode*> FResultExpressions;
  TORVExprNode* FElseResultExpression = nullptr;
  TORVExprNode* FInputExpression = nullptr;
  std::vector<TORVExprNode*> FCoalesceNodes;
  bool FIsCoalesceExpression = false;

 private:
  TORVExprNodeCase();  // CreateInit: no input, no branches, no ELSE, not a COALESCE
  // The branch value Value links to.
  TORVExprNode* Selected();
  // Whether the result is a DATE (GetDataType), learnt the first time a value asks and kept
  // while the branches are bound as they were: decided from the statement, not from the branch
  // a row takes.
  enum class TGivesDate : uint8_t { Unknown, No, Yes };
  TGivesDate FGivesDate = TGivesDate::Unknown;
  // Where the result is a DATE, a number in Value (the value of the branch the row took) becomes
  // the DATE of that many days, as every other branch gives a DATE: Value links to FDays, which
  // keeps its buffer from row to row.
  void NumberAsDays();
  TORVVariant FDays{bftDate};
};

// ---- MIMETOBIN ------------------------------------------------------------------------------

class TORVExprNodeBlob : public TORVExprNode {
 public:
  using TORVExprNode::TORVExprNode;

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override { return aftString; }
  int32_t GetDataSize() override { return 0; }
};

// ---- LASTAUTOINC and ROWNUM -----------------------------------------------------------------

// What LASTAUTOINC needs of a table: the type of a column and the last value its
// autoincrement gave out. The table component of the access layer serves it; closing
// happens when the object is destroyed.
class IORVAutoincTable {
 public:
  virtual ~IORVAutoincTable() = default;
  // False when the table has no column of that name (any letter case).
  virtual bool FindColumn(const std::string& ColumnName, TORVAdvancedFieldType& DataType) = 0;
  virtual int64_t LastAutoincValue(const std::string& ColumnName) = 0;
};

class IORVAutoincTableFactory {
 public:
  virtual ~IORVAutoincTableFactory() = default;
  // Opens the table read-only; errors of opening pass through.
  virtual std::unique_ptr<IORVAutoincTable> OpenTable(const std::string& SessionName, const std::string& DatabaseName,
                                                      const std::string& TableName, bool InMemory) = 0;
};

// Borrowed; nil unregisters. Returns the previous factory. Without one LASTAUTOINC cannot be
// parsed and raises std::logic_error naming what is missing. The expression engine's
// registration (RegisterExpressionEngine) registers AccessLayerAutoincTables.
IORVAutoincTableFactory* SetAutoincTableFactory(IORVAutoincTableFactory* Factory);
// The tables as the access layer's table component opens them: read-only, in the named session
// and database, or in MEMORY.
IORVAutoincTableFactory& AccessLayerAutoincTables();

class TORVExprNodeSystem : public TORVExprNode {
 public:
  // doLASTAUTOINC opens the table at once (a missing column: 30337); doROWNUM opens nothing.
  TORVExprNodeSystem(TORVDataOperator Op, const std::string& SessionName, const std::string& DatabaseName,
                     const std::string& TableName, const std::string& ColumnName, bool InMemory);
  ~TORVExprNodeSystem() override;

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }

  std::string FTableName;
  std::string FColumnName;
  bool FInMemory;
  std::unique_ptr<IORVAutoincTable> FTable;
  TORVAdvancedFieldType FFieldType = aftUnknown;
  int32_t FRowNumValue = 0;  // counts over the node's whole life
};

}  // namespace orv
