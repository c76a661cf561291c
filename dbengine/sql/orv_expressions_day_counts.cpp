// What a DATE value of an expression is made of: dates, negated dates, or neither (a count of
// days), decided from the tree and the types of its columns, never from a value.
#include <vector>

#include "dbengine/sql/orv_expressions_aggregates.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/storage/orv_converts.h"

namespace orv {

namespace {

bool IsDateTyped(TORVExprNode& Node) { return AdvancedFieldTypeToBaseFieldType(Node.GetDataType()) == bftDate; }

// The dates of the values a CASE or a COALESCE may give, where they all count alike: a NULL or
// a number beside counts leaves them counts. Else a DATE among them is taken for a date.
int32_t DatesOfBranches(TORVExprNodeCase& Case) {
  std::vector<TORVExprNode*> branches = Case.FIsCoalesceExpression ? Case.FCoalesceNodes : Case.FResultExpressions;
  if (!Case.FIsCoalesceExpression && Case.FElseResultExpression) branches.push_back(Case.FElseResultExpression);
  bool first = true, alike = true;
  int32_t dates = 0;
  for (TORVExprNode* branch : branches) {
    if (!branch) continue;
    const int32_t d = DatesIn(*branch);
    if (first) dates = d;
    alike = alike && d == dates;
    first = false;
  }
  if (alike) return dates;
  return IsDateTyped(Case) ? 1 : 0;
}

}  // namespace

int32_t DatesIn(TORVExprNode& Node) {
  if (auto* arithmetic = dynamic_cast<TORVExprNodeArithmetic*>(&Node)) {
    switch (arithmetic->Operator) {
      case doSUB: return arithmetic->Child(0) ? -DatesIn(*arithmetic->Child(0)) : 0;
      case doADD: {
        int32_t dates = 0;
        for (int32_t i = 0; i < arithmetic->ChildCount(); ++i)
          if (TORVExprNode* term = arithmetic->Child(i)) dates += DatesIn(*term);
        return dates;
      }
      case doABS:
        // The magnitude of a count of days is a count; of a date, a date.
        if (arithmetic->Child(0) && IsDateTyped(Node) && DatesIn(*arithmetic->Child(0)) == 0) return 0;
        break;
      case doMUL:
      case doDIV:
        // Counts and numbers make a count, whatever they are multiplied or divided by; a date
        // among the operands makes a date (a DATE times a number is the day of that number).
        for (int32_t i = 0; i < arithmetic->ChildCount(); ++i)
          if (TORVExprNode* factor = arithmetic->Child(i); factor && DatesIn(*factor) != 0)
            return IsDateTyped(Node) ? 1 : 0;
        return 0;
      default: break;
    }
  } else if (auto* aggregate = dynamic_cast<TORVExprNodeAggregated*>(&Node)) {
    if ((aggregate->Operator == doMIN || aggregate->Operator == doMAX) && aggregate->Child(0))
      return DatesIn(*aggregate->Child(0));
  } else if (auto* branches = dynamic_cast<TORVExprNodeCase*>(&Node)) {
    return DatesOfBranches(*branches);
  } else if (auto* subquery = dynamic_cast<IORVSubqueryNode*>(&Node)) {
    if (IsDateTyped(Node)) return subquery->GivesCountOfDays() ? 0 : 1;
    return 0;
  }
  return IsDateTyped(Node) ? 1 : 0;
}

}  // namespace orv
