#pragma once
// Token sets and error texts that several statement parsers share.
#include "dbengine/sql/orv_sql_lexer.h"

namespace orv {

// A name, or a reserved word standing where a name is expected.
inline const TTokenTypes kNameOrWord{tktString, tktQuotedString, tktBracketedString, tktReservedWord};
// A name, a reserved word or a parameter.
inline const TTokenTypes kNameWordOrParam{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                          tktParameter};

inline constexpr char kEnd[] = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr char kTableExpected[] = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr char kSymbolExpected[] = "')' or ',' symbol expected, but '%s' found at line %d, column %d";

}  // namespace orv
