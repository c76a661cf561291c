#pragma once
// SQLite spellings of the dialect's answers where a NULL meets an operator, for the tests that
// hold the engine against SQLite: the engine's comparisons, IN with a subquery and quantified
// comparisons are never unknown, and a comparison of two-valued logic orders a NULL below every
// value and takes two NULLs for equal. Each function gives an SQLite condition that holds
// exactly where the engine's does, and is NULL only where the engine's is (BETWEEN).
#include <string>

namespace orv::testing {

// A three-valued comparison (a number against a number, two columns, the word NULL): False, not
// unknown, for a NULL operand.
inline std::string SqliteThreeValued(const std::string& Comparison) { return "COALESCE(" + Comparison + ", 0)"; }

// A op B with two-valued logic (a column against a text constant, a row of a quantified
// comparison): a NULL sorts below every value, and NULL = NULL.
inline std::string SqliteTwoValued(const std::string& A, const std::string& Op, const std::string& B) {
  std::string sql;
  if (Op == "=")
    sql = A + " IS " + B;
  else if (Op == "<>")
    sql = A + " IS NOT " + B;
  else if (Op == "<")
    sql = A + " < " + B + " OR (" + A + " IS NULL AND " + B + " IS NOT NULL)";
  else if (Op == "<=")
    sql = A + " <= " + B + " OR " + A + " IS NULL";
  else if (Op == ">")
    sql = A + " > " + B + " OR (" + B + " IS NULL AND " + A + " IS NOT NULL)";
  else
    sql = A + " >= " + B + " OR " + B + " IS NULL";
  return "COALESCE(" + sql + ", 0)";
}

// Value IN (SELECT Column FROM From [WHERE Where]): the result is searched two-valued, so a NULL
// value is in a result that holds a NULL, and a value not found is not in it, NULLs or not.
inline std::string SqliteInSubquery(const std::string& Value, const std::string& Column, const std::string& From,
                                    const std::string& Where = {}) {
  const std::string where = Where.empty() ? std::string() : " WHERE " + Where;
  const std::string also = Where.empty() ? " WHERE " : " WHERE (" + Where + ") AND ";
  return "(COALESCE(" + Value + " IN (SELECT " + Column + " FROM " + From + where + "), 0) OR (" + Value +
         " IS NULL AND EXISTS (SELECT 1 FROM " + From + also + Column + " IS NULL)))";
}

// Value BETWEEN Low AND High: unknown when any of the three is NULL (NOT keeps it unknown).
inline std::string SqliteBetween(const std::string& Value, const std::string& Low, const std::string& High) {
  return "(CASE WHEN " + Value + " IS NULL OR " + Low + " IS NULL OR " + High + " IS NULL THEN NULL ELSE " + Value +
         " BETWEEN " + Low + " AND " + High + " END)";
}

// Value op ALL|ANY (SELECT Column FROM From [WHERE Where]): ANY holds where some row compares so,
// two-valued; ALL where no row fails to (an empty result included).
inline std::string SqliteQuantified(const std::string& Value, const std::string& Op, bool All,
                                    const std::string& Column, const std::string& From,
                                    const std::string& Where = {}) {
  const std::string also = Where.empty() ? " WHERE " : " WHERE (" + Where + ") AND ";
  const std::string holds = SqliteTwoValued(Value, Op, Column);
  return All ? "NOT EXISTS (SELECT 1 FROM " + From + also + "NOT " + holds + ")"
             : "EXISTS (SELECT 1 FROM " + From + also + holds + ")";
}

}  // namespace orv::testing
