#pragma once
// A column's DEFAULT as a table stores it (TORVFieldDef::DefaultValue), and what it gives a new
// record. A stored default takes one of these forms:
//   - NULL: the column has no default;
//   - a value of a type (a number, a date, a Boolean, ...), converted to the column's type when
//     the definition was written;
//   - a text constant: the text between double quotes, a double quote inside doubled, the form in
//     which the SQL layer keeps DEFAULT 'text' ("2024-01-01" for DEFAULT '2024-01-01' of a DATE);
//   - another text: an expression evaluated at each insert (NOW, CURRENT_DATE), where the
//     expression engine says so (DefaultValueExpr), else the text itself.
// A definition is judged where it is written (a table's creation, a restructure that sets a
// column's default): a default its column cannot hold is refused there. A stored default that
// its column cannot hold (an older build stored DEFAULT 0 of a DATE, a TIME of a whole day, a
// text constant no date reads from) is read and kept, never refused: it is no default, and a new
// record gets NULL in that column, as a stored value out of the calendar reads as NULL.
#include <string>
#include <string_view>

#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_variant.h"

namespace orv {

// The text a text constant ("..." with "" for a double quote) stands for; false for any other
// text.
bool UnquoteDefaultText(std::string_view Stored, std::string& Text);

// The value a stored default that is no expression puts into a new record: a text constant's
// text, else the stored value as it is.
void DefaultLiteral(const TORVVariant& Stored, TORVVariant& Value);

// Why the column Field cannot hold the default it stores, as the file check and the repair name
// it ("a date of day 0, outside 0001-01-01 to 9999-12-31", "'2024-13-45' (Cannot cast from
// 'STRING' to 'DATE')"); empty where it can, where it has none, for a BLOB column (whose default
// stays text) and for a default evaluated at each insert (an expression, or, without the
// expression engine, any text that is no text constant, which may be one).
std::string StoredDefaultRefusal(const TORVFieldDef& Field);

}  // namespace orv
