#pragma once
// The nodes of an expression tree: the abstract node with its 22 operations, constants, field
// references, comparisons and the Boolean operators. A node evaluates its children first and
// writes its result into a value object of its own, which it returns; the caller reads it
// before the next evaluation and never keeps it. Filters, Locate, defaults and every SQL
// clause are made of these nodes (the function nodes are in orv_expressions_functions.h, the
// aggregates in orv_expressions_aggregates.h).
//
// Three things a node may need live in layers that are built on top of this one: the
// relational operators (a field reference can be bound to an operator's columns instead of a
// cursor), the subquery node (EXISTS, IN (SELECT ...) and quantified comparisons ask it) and
// the scan planning of the expression object. The nodes reach the first two through the small
// interfaces below, so that they are complete and testable on their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_variant.h"

namespace orv {

class TORVExpression;  // the expression object that owns a tree (scan planning hands it on)
class TORVExprNode;
class TORVSQLBoundValue;  // a parameter's value as its token carries it
using TORVExprNodePtr = std::unique_ptr<TORVExprNode>;

// The quantifier of a comparison with a subquery: x > ALL (SELECT ...), x = ANY (SELECT ...).
enum TORVQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

// One entry of a select list, GROUP BY list or join column list.
struct TORVSelectListItem {
  std::string TableName;  // the qualifier, empty when none
  bool AllFields = false;  // "*" or "table.*"
  std::string FieldName;
  bool IsExpression = false;  // ValueExpr holds the item
  // A plain column an earlier item shows already, held as a computed copy (ValueExpr reads it).
  bool IsDuplicatedField = false;
  bool IsCopyName = false;  // Pseudonym is the Name_N given to such a copy, no alias of the text
  // Owned by the item until an operator takes it over; the select list code frees it.
  TORVExpression* ValueExpr = nullptr;
  std::string Pseudonym;  // the alias given with AS
};

// What a field reference needs of a relational operator: its columns by name, their
// description and the current row's values. The operators of the SQL layer implement it.
class IORVAO {
 public:
  // The number of columns FieldName (of TableName, when given) denotes; their numbers are
  // appended to FieldNumbers when it is given. Unhide makes matching hidden columns visible.
  virtual int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                              TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                              bool ScanOnlyVisibleFields) = 0;
  // How many columns FieldName of TableName denotes when a table that has an alias answers to
  // the alias only (no side effects). A reference whose qualifier reaches a table here only
  // through the bare name of an aliased table binds to the enclosing query's table of that
  // name when there is one.
  virtual int32_t FieldExistsExactly(const std::string& FieldName, const std::string& TableName) {
    return ColumnsNamed(FieldName, TableName);
  }
  // Whether an item of this FROM before Part (a part of it) has the unqualified name FieldName:
  // the name is then that item's column, not Part's, as the first FROM item that has a name
  // binds it. False when Part is not a part of it.
  virtual bool ItemBeforeHas(const std::string& /*FieldName*/, const IORVAO* /*Part*/) { return false; }
  // How many columns the unqualified name FieldName denotes over every item of this FROM (or part
  // of it), changing nothing: a name two items have counts once for each, where a lookup binds it
  // to the first. An equality that may join two sides names one column of its side alone.
  virtual int32_t ColumnsNamedInEveryItem(const std::string& FieldName) { return ColumnsNamed(FieldName, ""); }
  // How many columns FieldName (of TableName, when given) denotes here, changing nothing: whether
  // a name is a column of the source before it is read as an alias or an outer query's column.
  int32_t ColumnsNamed(const std::string& FieldName, const std::string& TableName) {
    TORVIntegerArray numbers(0, 10, 10);
    return FieldExists(FieldName, TableName, false, &numbers, true, false);
  }
  // The current row's value of column FieldNo (linked to the operator's buffer unless bCopy).
  virtual void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) = 0;
  virtual TORVAdvancedFieldType GetFieldType(int32_t FieldNo) = 0;
  virtual int32_t GetFieldSize(int32_t FieldNo) = 0;
  virtual int32_t GetFieldPrecision(int32_t FieldNo) = 0;
  virtual std::string GetFieldNameByColumnNo(int32_t ColumnNo) = 0;
  // Only a grouping operator can evaluate aggregates.
  virtual bool IsAOGroupBy() const = 0;

 protected:
  virtual ~IORVAO() = default;
};

// What a nested query sees of the queries around it: the operator of the next query out, to
// which every question of IORVAO goes, and the operator and cursor that query itself had as its
// outer query (the next query out of those may be such a scope again). A nested query gets one
// as its outer operator, so that a column of a query two or more levels out is found and read
// where that query holds its row under test. The subquery node owns it; it lives while the
// nested query's tree does.
// While the next query out is being planned, the operator its condition is tried at may be one
// part of its FROM: NextOutSources is then the whole FROM, whose every table is that query's
// own (a name one of them has is never looked up further out, even where NextOut lacks it).
class TORVOuterQueryScope final : public IORVAO {
 public:
  void Set(IORVAO* NextOut, IORVAO* NextOutSources, IORVAO* EnclosingAO, TORVCursor* EnclosingCursor) {
    FNextOut = NextOut;
    FNextOutSources = NextOutSources;
    FEnclosingAO = EnclosingAO;
    FEnclosingCursor = EnclosingCursor;
  }
  // The operator of the next query out of ParentQueryAO (itself unless it is a scope).
  static IORVAO* NextOutOf(IORVAO* ParentQueryAO);
  // The whole FROM of the next query out of ParentQueryAO, where known; else NextOutOf.
  static IORVAO* SourcesOf(IORVAO* ParentQueryAO);
  // The operator and cursor of the query Level (1 or more) levels beyond the next one out of
  // ParentQueryAO; False when the queries end before it.
  static bool Enclosing(IORVAO* ParentQueryAO, int32_t Level, IORVAO*& AO, TORVCursor*& Cursor);

  int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                      TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) override {
    return FNextOut ? FNextOut->FieldExists(FieldName, TableName, Unhide, FieldNumbers, UnhideChildrenOnly,
                                            ScanOnlyVisibleFields)
                    : 0;
  }
  int32_t FieldExistsExactly(const std::string& FieldName, const std::string& TableName) override {
    return FNextOut ? FNextOut->FieldExistsExactly(FieldName, TableName) : 0;
  }
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) override {
    NextOutOrRaise().GetFieldValue(Value, FieldNo, bCopy, AccessToHidden);
  }
  TORVAdvancedFieldType GetFieldType(int32_t FieldNo) override { return NextOutOrRaise().GetFieldType(FieldNo); }
  int32_t GetFieldSize(int32_t FieldNo) override { return NextOutOrRaise().GetFieldSize(FieldNo); }
  int32_t GetFieldPrecision(int32_t FieldNo) override { return NextOutOrRaise().GetFieldPrecision(FieldNo); }
  std::string GetFieldNameByColumnNo(int32_t ColumnNo) override {
    return NextOutOrRaise().GetFieldNameByColumnNo(ColumnNo);
  }
  bool IsAOGroupBy() const override { return FNextOut && FNextOut->IsAOGroupBy(); }

 private:
  IORVAO& NextOutOrRaise() const;

  IORVAO* FNextOut = nullptr;              // borrowed
  IORVAO* FNextOutSources = nullptr;       // borrowed; nil: unknown (the query is not being planned)
  IORVAO* FEnclosingAO = nullptr;          // borrowed
  TORVCursor* FEnclosingCursor = nullptr;  // borrowed
};

// What the Boolean and comparison nodes ask of a subquery node (the SQL statement layer's
// subquery node implements it next to TORVExprNode).
class IORVSubqueryNode {
 public:
  virtual bool Exists() = 0;
  // Whether the first column of the result holds Value, found as Locate finds it: two-valued, so
  // a NULL Value is in a result that holds a NULL.
  virtual bool IsValueIn(const TORVVariant& Value) = 0;
  // Value op ANY (S) or Value op ALL (S), each row compared two-valued (a NULL sorts below every
  // value and equals a NULL).
  virtual bool QuantifiedCompare(TORVDataOperator Operator, TORVQuantifier Quantifier, const TORVVariant& Value) = 0;
  // Whether the first column of the result is a count of days (a DATE less a DATE, MIN or MAX of
  // such, ...) rather than a date, as the nested query's plan says.
  virtual bool GivesCountOfDays() { return false; }

 protected:
  virtual ~IORVSubqueryNode() = default;
};

// Scan conditions of the storage core hold the nodes they were made from by this base.
class TORVExpressionNode {
 public:
  virtual ~TORVExpressionNode() = default;
};

// The result of a predicate, kept in two bytes of the node itself that the node's value links
// to: a filter evaluates its predicates for every record, and this way a result costs neither
// an allocation nor the general setter.
class TORVBooleanResult {
 public:
  void Set(TORVVariant& Value, bool Result) {
    bytes_[0] = Result ? 1 : 0;
    bytes_[1] = 0;
    // Linked already (the record before set it): the two bytes are the new value.
    if (Value.pData() == bytes_ && Value.IsDataLinked() && !Value.GetIsNull() && Value.DataType() == bftLogical &&
        Value.DataSize() == 2)
      return;
    Value.SetData(bytes_, 2, bftLogical, false);
  }

 private:
  uint8_t bytes_[2] = {0, 0};
};

// The operand of a comparison converted to the type both sides are compared in, kept while
// the operand's value stays the same. A filter compares a date-time column with a text constant
// for every record: converting the text each time (parse, allocate, free) was most of the
// filter's work. The conversion depends only on the bytes and the two types, so a kept one is
// used only when all three match.
class TORVCastMemo {
 public:
  TORVCastMemo() = default;
  TORVCastMemo(const TORVCastMemo&) = delete;
  TORVCastMemo& operator=(const TORVCastMemo&) = delete;
  ~TORVCastMemo();
  // Value (not NULL) converted to Type; the buffer stays valid until the next call.
  const void* Get(const TORVVariant& Value, TORVBaseFieldType Type, int32_t& Size);

 private:
  void Free();
  TORVBaseFieldType from_ = bftUnknown;
  TORVBaseFieldType to_ = bftUnknown;
  std::string source_;
  void* cast_ = nullptr;
  int32_t cast_size_ = 0;
};

// ---- The abstract node ----------------------------------------------------------------------

class TORVExprNode : public TORVExpressionNode {
 public:
  TORVExprNode(bool CaseInsensitive, bool PartialKey);
  TORVExprNode(TORVDataOperator Op, bool CaseInsensitive, bool PartialKey);
  TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node, bool CaseInsensitive, bool PartialKey);
  TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, bool CaseInsensitive,
               bool PartialKey);
  TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, TORVExprNodePtr Node3,
               bool CaseInsensitive, bool PartialKey);
  ~TORVExprNode() override;
  TORVExprNode(const TORVExprNode&) = delete;
  TORVExprNode& operator=(const TORVExprNode&) = delete;

  // ---- The 22 operations, in slot order ----
  // 0: makes wide-string constants compared with 8-bit columns 8-bit (passed to the children).
  virtual void PatchWideStrings();
  // 1: evaluates the node for the bound record; the value belongs to the node.
  virtual TORVVariant& GetDataValue() = 0;
  // 2, 3: row subqueries (UPDATE ... SET (a, b) = (SELECT ...)); nil when there is no such field.
  virtual void ResetSubqueryFieldValues();
  virtual TORVVariant* GetSubqueryFieldValue(int32_t FieldNo);
  // 4 to 8: aggregation, driven by the grouping operator.
  virtual bool IsAggregated();
  virtual bool IsAggregatedCountAll();
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(int32_t RecordCount);
  // 9 to 11: binding of the field references.
  virtual void AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  virtual void AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  virtual void AssignCursorBuffer(const void* Buffer, bool ApplyToParentQueryFields);
  // A parameter's constant below the node took a new value, possibly of another type, or the
  // node is bound anew (AssignAO, AssignCursor call it): what the node learnt of its operands'
  // types is learnt again.
  virtual void ParameterChanged() {}
  // 12 to 14: the description of the result column. No type: 30283.
  virtual TORVAdvancedFieldType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();
  // 15: whether the node can be evaluated at AO (filter push-down). AO may be one part of the
  // FROM of its query, Sources the whole FROM (nil: AO is the whole): a name that a table of
  // Sources has is that table's column, also where AO lacks it, and never the outer query's.
  virtual bool CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                             bool ForHavingClause);
  // 16 to 19: index scans and join fields (orv_expressions_planning.cpp). Comparisons of a
  // column with a constant and IS [NOT] NULL can serve an index; equalities of two columns of
  // different operators can pair a join. Every other node serves neither.
  // Whether this node can give the key value of index column IndexColumnNo of IndexDef; a
  // later column only after an equality (ConditionSearchOperator). SessionID: whose temporary
  // indexes may serve the first column.
  virtual bool CanUseIndex(int32_t IndexColumnNo, TORVSearchCondition ConditionSearchOperator,
                           const TORVIndexDef* IndexDef, int32_t SessionID);
  // Appends a new condition on IndexDef's first column made from this node.
  virtual void AddAsIndexScanCondition(TORVScanSearchConditionArray& ScanConditions, const TORVIndexDef* IndexDef,
                                       TORVExpression* Expression);
  // Adds this node's key value as the condition's next key column.
  virtual void ExtendIndexScanCondition(TORVScanSearchCondition& ScanCondition, const TORVIndexDef* IndexDef,
                                        TORVExpression* Expression);
  virtual bool IsJoinCondition(IORVAO* AO1, IORVAO* AO2);
  // 20, 21: select-list aliases and GROUP BY. A reference that names a column of one of Sources
  // is that column, not an alias of the select list that bears its name; so is a qualified one
  // that names a column of a query around (ParentQueryAO, ParentCursor).
  virtual void ReplacePseudonyms(const std::vector<TORVSelectListItem>& SelectList,
                                 const std::vector<IORVAO*>& Sources, IORVAO* ParentQueryAO,
                                 TORVCursor* ParentCursor);
  virtual bool CanBeUsedInGroupBy(const std::string& GroupByFields);

  // Writes Value into field FieldNo of the condition's key buffer (a NULL value sets its null
  // flag, another is converted to the field's type), counts the key column and records this
  // node as taken from Expression. A nil Expression records nothing: the node then stays in
  // its expression and is still tested on every record.
  void FillScanCondition(TORVVariant& Value, TORVCursor* Cursor, int32_t IndexColumnNo, int32_t FieldNo,
                         const TORVIndexDef* IndexDef, TORVExpression* Expression,
                         TORVScanSearchCondition& ScanCondition);

  // ---- Tree access ----
  int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
  // nil beyond the children.
  TORVExprNode* Child(int32_t i) const {
    return i >= 0 && i < ChildCount() ? Children[static_cast<size_t>(i)].get() : nullptr;
  }
  // The operand i of an evaluation: a missing one is an error (30625), never a crash. Inline:
  // every node asks it for every row it computes.
  TORVExprNode& Operand(int32_t i) const {
    TORVExprNode* node = Child(i);
    if (!node) [[unlikely]] MissingOperand(i);
    return *node;
  }
  void AddChild(TORVExprNodePtr Node) { Children.push_back(std::move(Node)); }
  // Puts a CAST to DataType over the child Node in its place and returns the new child.
  TORVExprNode* WrapChildInCast(TORVExprNode* Node, TORVAdvancedFieldType DataType);

  // ---- Copies of a kept parse (orv_expressions_copy.cpp) ----
  // A node of the same kind in the state the parse left this one in, with copies of its
  // children: a prepared statement keeps its parse untouched and plans every run from such a
  // copy, because planning hands parts of the tree over to the operators, which free them.
  // Only for a tree that no plan has bound or taken apart. A parameter's constant takes the
  // parameter's current value (unless that value steered the parse). Nil when the node or one
  // of its children cannot be copied: the statement is then parsed again.
  virtual TORVExprNodePtr CopyParse() const;

  // Owned, in operand order; planning may leave an entry nil.
  std::vector<TORVExprNodePtr> Children;
  TORVDataOperator Operator = doUNDEFINED;
  TORVVariant Value{bftUnknown};  // the last result
  bool FCaseInsensitive;
  bool FPartialKey;
  // Whether the node is a column reference or a constant: planning asks this of every operand
  // of every comparison, at each run of a kept plan too, and a byte read answers it without
  // comparing type names (nothing derives from either class).
  enum class Kind : uint8_t { Other, ColumnRef, Constant, Subquery };
  Kind NodeKind() const { return FNodeKind; }

 protected:
  Kind FNodeKind = Kind::Other;

 private:
  // Operand's refusal of a missing operand, out of line.
  [[noreturn]] void MissingOperand(int32_t i) const;

 public:
  // Copies what every node shares (operator, value, flags) and the children into Copy, whose
  // children are replaced; false when a child cannot be copied.
  bool CopyParseInto(TORVExprNode& Copy) const;
};

// ---- Constants ------------------------------------------------------------------------------

class TORVExprNodeConst final : public TORVExprNode {
 public:
  // The parser fills Value.
  TORVExprNodeConst() : TORVExprNode(true, false) { FNodeKind = Kind::Constant; }

  TORVVariant& GetDataValue() override { return Value; }
  TORVExprNodePtr CopyParse() const override;
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanBeAssigned(IORVAO*, IORVAO*, IORVAO*, TORVCursor*, bool) override { return true; }

  // A text of at least two characters whose first "%" is its last character (a prefix LIKE).
  bool IsLikePatternEqualToPartialComparePattern() const;
  // Removes the last character; the text keeps its width.
  void TruncateForPartialCompare();
  bool IsUpperCase() const;
  bool IsLowerCase() const;

  // A constant taken from a parameter: the token's value, read again (RefreshFromParameter)
  // before each further run of a prepared statement that was not parsed again.
  std::shared_ptr<TORVSQLBoundValue> BoundParam;
  void RefreshFromParameter();
};

// The characters a value of Node's type takes as a text: a text or a BLOB its own size, a number,
// a date or a time the longest text of its type (an INTEGER 11, a DATE 26); -1 for a type that
// has none. A text joined with another value makes room for it.
int32_t TextSizeOf(TORVExprNode& Node);

// Refreshes every parameter constant of the tree at Node (through its children).
void RefreshParameterConstants(TORVExprNode* Node);
// True when the tree at Node holds only constants and operators that compute from their
// children alone (arithmetic, text functions, CAST, the current date and time): its value
// depends on nothing but the constants, so its parse stays valid for new parameter values.
bool IsSelfContainedValueTree(TORVExprNode* Node);

// ---- Field references -----------------------------------------------------------------------

class TORVExprNodeField final : public TORVExprNode {
 public:
  // Binds to Cursor at once when one is given (an unknown name: 30115).
  TORVExprNodeField(TORVCursor* Cursor, const std::string& FieldName, const std::string& TableName);

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  void AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  void AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  void AssignCursorBuffer(const void* Buffer, bool ApplyToParentQueryFields) override;
  TORVAdvancedFieldType GetDataType() override;
  // The size the column is declared with, whether it is read from an operator or a cursor.
  int32_t GetDataSize() override;
  bool CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                     bool ForHavingClause) override;
  void ReplacePseudonyms(const std::vector<TORVSelectListItem>& SelectList, const std::vector<IORVAO*>& Sources,
                         IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  bool CanBeUsedInGroupBy(const std::string& GroupByFields) override;

  void FillItem(TORVSelectListItem& Item) const;
  // The field's number in Cursor's full field list (looked up by name, then among the visible
  // fields, then by the operator column name); False when Cursor has no such field.
  bool FindFieldInCursor(TORVCursor* Cursor, int32_t& FieldNo) const;
  bool TryAssignAO(IORVAO* AOToAssign);
  // Whether the column is one of an outer query known by its operator Query and the cursor with
  // its record under test (either may be missing), found by one rule at every level out.
  bool IsColumnOfOuterQuery(IORVAO* Query, TORVCursor* Cursor) const;
  // Whether a table of one query answers to the reference's qualifier, by the exact rule (its
  // alias, or the name of a table that has none) or else by any (also a table's own name under
  // an alias), and has the column. Part is the operator a condition is tried at, Whole the
  // query's whole FROM (nil: Part is the whole), Cursor the query's record under test (nil for
  // the reference's own query); a query known by its record alone knows its columns by name only.
  bool AnswersQualifier(IORVAO* Part, IORVAO* Whole, TORVCursor* Cursor, bool Exact) const;
  // The query a qualified reference belongs to, by one rule wherever it is bound: 0 its own (AO
  // where the condition is tried, Sources its whole FROM), 1 the next one out, and so on; -1
  // none. The nearest query whose FROM answers the qualifier by the exact rule, else
  // (ByOwnName) the nearest one whose FROM has an aliased table of that name.
  int32_t QualifiedLevel(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                         bool& ByOwnName) const;
  // The operator, whole FROM (where known; else the operator) and record under test of the
  // query Level (1 or more) out of the reference's own; False when the queries end before it.
  static bool OuterLevel(IORVAO* ParentQueryAO, TORVCursor* ParentCursor, int32_t Level, IORVAO*& Part,
                         IORVAO*& Whole, TORVCursor*& Cursor);
  // Where one query answers the reference: at the operator asked (Here), at another part of its
  // FROM only (Elsewhere: the query's column, not readable there), or not at all (None).
  enum class TAnswer { Here, Elsewhere, None };
  // The reference's own query: AO where the condition is tried, Sources its whole FROM (nil
  // when AO is the whole). Exact: a qualified reference that the FROM answers by the exact rule,
  // which no table reaches through its own name under an alias.
  TAnswer OwnQueryAnswer(IORVAO* AO, IORVAO* Sources, bool Exact, bool ForHavingClause) const;
  // A query around it: Query the operator its condition is tried at, Sources its whole FROM,
  // Cursor its record under test (each may be missing); Exact as for OwnQueryAnswer.
  TAnswer OuterQueryAnswer(IORVAO* Query, IORVAO* Sources, TORVCursor* Cursor, bool Exact = false) const;
  // Looks an unqualified column up in the queries beyond the next one out (ParentQueryAO a
  // scope), nearest first, up to the first that has it; found: FGetFromParent and
  // FEnclosingLevel say where. (A qualified one is in the query QualifiedLevel names.)
  bool FindInEnclosingQueries(IORVAO* ParentQueryAO);
  // Binds a column of a query beyond the next one out to that query's cursor (its record
  // under test) or else its operator; False when the queries do not reach it.
  bool BindToEnclosingQuery(IORVAO* ParentQueryAO);
  // Reads field FieldNo of Cursor's records from now on (its current record for a start).
  void BindToCursor(TORVCursor* Cursor, int32_t FieldNo);
  // Whether the outer query's operator Parent has this column once (True without Parent: the
  // outer record's cursor alone tells).
  bool OuterQueryHas(IORVAO* Parent) const;

  // While one lives on this thread, CanBeAssigned counts a qualified reference as found in an
  // operator only when a table there answers to the qualifier by the exact rule, and so does an
  // operator asked for a qualified column (a plain column of a select list). A subquery
  // decides with it whether it is correlated: a bare table name that reaches an aliased table
  // of its own may belong to the enclosing query, which is not known yet.
  class TExactQualifiersOnly {
   public:
    TExactQualifiersOnly() { ++Depth(); }
    ~TExactQualifiersOnly() { --Depth(); }
    TExactQualifiersOnly(const TExactQualifiersOnly&) = delete;
    TExactQualifiersOnly& operator=(const TExactQualifiersOnly&) = delete;
    static bool Active() { return Depth() > 0; }

   private:
    static int& Depth() {
      thread_local int depth = 0;
      return depth;
    }
  };

  TORVCursor* LCursor = nullptr;     // borrowed
  IORVAO* LAO = nullptr;             // borrowed
  const void* LRecordBuffer = nullptr;  // borrowed: the record under test
  std::string FTableName;
  std::string FFieldName;
  std::string FFieldNameInAO;
  int32_t FFieldNo = -1;
  int32_t FFieldOffsetInBuffer = 0;
  TORVAdvancedFieldType FFieldType = aftUnknown;
  TORVBaseFieldType FBaseFieldType = bftUnknown;
  // Read from a cursor: the bytes a value takes in its record (a text's terminator included);
  // from an operator: the size of the operator's column.
  int32_t FFieldSize = 0;
  int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;  // a column of the outer query of a subquery
  // With FGetFromParent: how many queries beyond the next one out the column belongs to (0: the
  // next one out).
  int32_t FEnclosingLevel = 0;
  bool FScanOnlyVisibleFieldsInAO = false;
};

// ---- Comparisons ----------------------------------------------------------------------------

class TORVExprNodeComparison : public TORVExprNode {
 public:
  TORVExprNodeComparison(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, bool TrueFalseNullLogic,
                         bool CaseInsensitive, bool PartialKey);
  // Node2 is a subquery node.
  TORVExprNodeComparison(TORVDataOperator Op, TORVQuantifier Quantifier, TORVExprNodePtr Node1,
                         TORVExprNodePtr Node2, bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey);

  void PatchWideStrings() override;
  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;

  // The column and the constant of a comparison an index may serve (either may be nil). A
  // column inside UPPER or LOWER counts when the constant has that case (FieldCase, when
  // given, is then doUPPER or doLOWER, otherwise doUNDEFINED); beside anything but a constant
  // it counts as no column. The constant side may be a column of the outer query (fixed while
  // this query is scanned). Asking changes nothing of the comparison.
  void GetFieldAndConstNodes(TORVExprNodeField*& FieldNode, TORVExprNode*& ConstNode,
                             TORVDataOperator* FieldCase = nullptr) const;
  // The field reference of Node, looking inside UPPER and LOWER; another node: 30624.
  static TORVExprNodeField* GetFieldNode(TORVExprNode* Node);

  bool CanUseIndex(int32_t IndexColumnNo, TORVSearchCondition ConditionSearchOperator, const TORVIndexDef* IndexDef,
                   int32_t SessionID) override;
  void AddAsIndexScanCondition(TORVScanSearchConditionArray& ScanConditions, const TORVIndexDef* IndexDef,
                               TORVExpression* Expression) override;
  void ExtendIndexScanCondition(TORVScanSearchCondition& ScanCondition, const TORVIndexDef* IndexDef,
                                TORVExpression* Expression) override;
  // Writes the present value of the constant into the key of Condition, which
  // AddAsIndexScanCondition made from this node for the one-column index IndexDef; False,
  // writing nothing, where the index no longer serves this comparison as the condition says.
  bool RefreshIndexScanKey(TORVScanSearchCondition& Condition, const TORVIndexDef* IndexDef, int32_t SessionID);
  // An equality of two plain columns of this query, one found once in AO1 and the other once
  // in AO2 (either way round). A column found more than once over both: 10404 (first operand)
  // or 10405 (second).
  bool IsJoinCondition(IORVAO* AO1, IORVAO* AO2) override;

  bool F3ValueLogic;
  TORVQuantifier FQuantifier = qUNDEFINED;

 private:
  void SetResult(bool Result);
  TORVVariant& GetDataValueByCompare();
  TORVVariant& GetDataValueByQuantifiedCompare();
  // The side of the comparison (0 or 1) whose value stays the same from record to record (a
  // constant), -1 for none; looked up again when the children change.
  int32_t ConstantSide();

  // A stored column of fixed size against a constant of its own type, both present: compared
  // on the record's bytes, without the values' general comparison. False: not that case.
  bool CompareColumnDirectly(TORVCompareResult& Result);
  // Value set from the order of the two operands under the operator.
  TORVVariant& SetResultByOrder(TORVCompareResult Order);

  TORVBooleanResult FResult;
  TORVCastMemo FConstantCast;
  // The column side of CompareColumnDirectly (nullptr: none), for the children seen last.
  const TORVExprNode* FDirectChecked[2] = {nullptr, nullptr};
  TORVExprNodeField* FDirectField = nullptr;
  int32_t FDirectFieldSide = 0;
  const TORVExprNode* FSideChecked[2] = {nullptr, nullptr};
  int32_t FConstantSide = -1;
  // The type two operand types are compared in, for the last pair of types seen.
  TORVBaseFieldType FCommonOf[2] = {bftUnknown, bftUnknown};
  TORVBaseFieldType FCommon = bftUnknown;
};

// ---- Boolean operators ----------------------------------------------------------------------

class TORVExprNodeBoolean : public TORVExprNode {
 public:
  TORVExprNodeBoolean(bool CaseInsensitive, bool PartialKey);
  TORVExprNodeBoolean(TORVDataOperator Op, bool CaseInsensitive, bool PartialKey, const std::string& aEscapeStr);
  TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node, bool CaseInsensitive, bool PartialKey);
  TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, bool CaseInsensitive,
                      bool PartialKey);
  TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, TORVExprNodePtr Node3,
                      bool CaseInsensitive, bool PartialKey);

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;

  // IS NULL and IS NOT NULL of a column serve an index (a NULL key value).
  bool CanUseIndex(int32_t IndexColumnNo, TORVSearchCondition ConditionSearchOperator, const TORVIndexDef* IndexDef,
                   int32_t SessionID) override;
  void AddAsIndexScanCondition(TORVScanSearchConditionArray& ScanConditions, const TORVIndexDef* IndexDef,
                               TORVExpression* Expression) override;
  void ExtendIndexScanCondition(TORVScanSearchCondition& ScanCondition, const TORVIndexDef* IndexDef,
                                TORVExpression* Expression) override;

  TORVVariant TempVal{bftLogical};  // scratch for child values
  std::string EscapeStr;            // LIKE's escape text (8-bit), empty when none

 private:
  bool bInSubquery();
  bool Exists();
  // The text of a LIKE operand as a terminated 8-bit string, without a copy when the value
  // already is one.
  const char* Text8Of(const TORVVariant& V, std::string& Scratch) const;
  const char16_t* Text16Of(const TORVVariant& V, std::u16string& Scratch) const;
  std::optional<bool> Like();
  std::optional<bool> bIn();
  std::optional<bool> Between();

  // The result is a Boolean or NULL; nullopt stands for NULL.
  void SetResult(std::optional<bool> Result);
  std::optional<bool> Truth(int32_t ChildNo) const;

  std::string FLikeValue8, FLikePattern8;  // reused, so that LIKE allocates nothing per record
  std::u16string FLikeValue16, FLikePattern16;
  TORVBooleanResult FResult;
};

// ---- Node shapes and names -----------------------------------------------------------------

// A field reference of this query (not of an outer query), or UPPER/LOWER of one.
bool CanUseNodeAsField(TORVExprNode* Node);
// A constant, or a field of the outer query (fixed while the inner query is scanned).
bool CanUseNodeAsConst(TORVExprNode* Node);
// A Boolean AND node (the shape planning flattens and takes conjuncts from).
bool IsAndNode(const TORVExprNode* Node);

// The operator as error messages show it ("=", "AND", "COUNT(*)" ...); "unknown" for the rest.
std::string GetOperatorName(TORVDataOperator op);
// Names separated by ";", each trimmed and upper-cased; empty pieces are kept.
void FillFieldNames(std::vector<std::string>& List, std::string_view Names);
// The piece of Fields from the 1-based Pos to the next ";" (trimmed); Pos moves past the ";".
std::string ExtractFieldName(std::string_view Fields, int32_t& Pos);
// x op y as y op' x (> becomes <); doUNDEFINED for other operators.
TORVDataOperator ReverseComparisonOperator(TORVDataOperator op);
// The negation (> becomes <=); doUNDEFINED for other operators.
TORVDataOperator InvertComparisonOperator(TORVDataOperator op);

}  // namespace orv
