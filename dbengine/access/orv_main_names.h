#pragma once
// Names of tables, columns, indexes and databases cross from the components (UTF-8 text) into
// the engine, which keeps them as 8-bit Windows-1252 text. A character without an 8-bit form
// would become "?" there, so that two different names ("表", "字") turned into one and the
// second table silently replaced the first. Every name therefore crosses through EngineName,
// which refuses such a name with a clear error instead.
#include <string>

namespace orv {

// What a name names, for the error text.
enum class TORVNameKind { Table, Field, Index, Database };

// The 8-bit form of Utf8. Raises EORVException 10601 "Cannot use the <kind> name '<name>': it
// holds characters outside the Windows-1252 code page" when a character has no 8-bit form (or
// the text is not well-formed UTF-8).
std::string EngineName(const std::string& Utf8, TORVNameKind Kind);

// A list of names separated by ";" or "," (index columns): each character is checked the same
// way; the separators stay as they are.
std::string EngineNameList(const std::string& Utf8, TORVNameKind Kind);

}  // namespace orv
