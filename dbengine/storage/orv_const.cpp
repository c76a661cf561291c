/*
 * Keeps the SQL reserved words and the page-type names as fixed arrays, with a lookup for each.
 * FindReservedWord maps an already uppercased text to the word's position in the list, through a
 * hash map built on its first call. PageTypeName turns a page type number into a display name and
 * falls back to the unknown entry for numbers outside the table.
 */
#include "dbengine/storage/orv_const.h"

#include <algorithm>
#include <unordered_map>

namespace orv {

// Each word's position in this list is its TReservedWord value (FindReservedWord casts the index),
// so putting a word in the middle shifts the value of every word after it.
const std::array<std::string_view, ORVMaxSQLReservedWords + 1> ORVSQLReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH",
    "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT",
    "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING",
    "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS",
    "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE",
    "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
    "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY",
    "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT",
    "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION",
    "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",
    "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
    "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD",
    "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY",
    "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
    "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE",
    "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "STARTVALUE", "RENAME",
    "START", "FLUSH", "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN",
    "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR",
    "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN",
    "RNDUP",
};

// Indexed by page type number, from ptUnknown up to ptLastType; the order must follow those
// numbers.
const std::array<std::string_view, ptLastType + 1> ORVPageTypeNames = {
    "Unknown Page", "Empty Page", "EAM Page", "PFS Page", "FileSystemDirectory Page",
    "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page",
    "TableMostUpdated Page", "TableRecord Page", "TableBlob Page", "TableIndex Page",
};

// The comparison is exact and case-sensitive, so the caller must uppercase the text first; a text
// not in the list gives rwNone.
TReservedWord FindReservedWord(std::string_view UpperText) {
  // The static local is initialised once, and that initialisation is thread-safe. The map is
  // allocated with new and never deleted, so it stays usable even during static destruction. Its
  // keys are views into ORVSQLReservedWords, which has static storage.
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, TReservedWord>();
    for (size_t i = 0; i < ORVSQLReservedWords.size(); ++i)
      m->emplace(ORVSQLReservedWords[i], static_cast<TReservedWord>(i));
    return m;
  }();
  auto it = index->find(UpperText);
  return it == index->end() ? rwNone : it->second;
}

std::string_view PageTypeName(int PageType) {
  // Negative numbers and numbers above ptLastType both read as "Unknown Page" rather than indexing
  // out of the array.
  if (PageType < 0 || PageType > ptLastType) return ORVPageTypeNames[ptUnknown];
  return ORVPageTypeNames[static_cast<size_t>(PageType)];
}

}  // namespace orv
