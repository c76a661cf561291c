/*
 * Parses and runs the table-definition statements CREATE TABLE, DROP TABLE, TRUNCATE, ALTER TABLE
 * and RENAME TABLE. The shared parsing in TORVDDLTableManipulation walks the token stream and
 * fills SQLFieldDefs with one TSQLFieldDef per column. It fills Indexes from column options and
 * from table-level PRIMARY KEY, UNIQUE INDEX and INDEX clauses, and ParseTableName supplies the
 * table name, password and memory flag. At execution each statement builds a table component
 * through MakeStatementTable, copies the parsed definitions into it with FillAdvFieldDef and
 * AddIndexesTo, then creates, drops, empties, renames or restructures the table. Parse must run
 * before ExecSQL, because ExecSQL reads only the members Parse fills.
 */
#include "dbengine/sql/orv_sql_ddl.h"

#include <limits>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_sql_parser_common.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/cp1252.h"

namespace orv {

namespace {

// Column types whose declaration must carry a length in parentheses, as in CHAR(10);
// FillColumnType refuses these without one.
bool IsLengthType(TORVAdvancedFieldType Type) {
  return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString || Type == aftBytes ||
         Type == aftVarBytes;
}

// Auto-increment types; only these may be followed by a parenthesized option list, and a type
// named inside that list is accepted only if it maps to one of them.
bool IsAutoincType(TORVAdvancedFieldType Type) {
  return Type == aftAutoInc || Type == aftAutoIncShortint || Type == aftAutoIncSmallint ||
         Type == aftAutoIncLargeint || Type == aftAutoIncByte || Type == aftAutoIncWord || Type == aftAutoIncCardinal;
}

// An error of the table component, raised again with the statement's code around its text.
template <class Body>
void Wrapped(int32_t Code, const char* Text, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    // Any exception derived from std::exception is caught, so its text survives only as the
    // argument of the new message and its own code is replaced by Code.
    throw EORVException(Code, Text, {std::string(e.what())});
  }
}

// Places the separator only between items: {"a","b"} with "," gives "a,b", and an empty list gives
// an empty string.
std::string Joined(const std::vector<std::string>& Items, const char* Separator) {
  std::string s;
  for (const std::string& item : Items) s += (s.empty() ? "" : Separator) + item;
  return s;
}

}  // namespace

// Builds the table component a statement works on. CreateDbAndTableComponents may fill Db, which
// the caller owns.
std::unique_ptr<TORVTable> MakeStatementTable(IORVSQLQuery* Query, const std::string& DatabaseFileName,
                                              const std::string& Password, bool InMemory,
                                              const std::string& TableName, std::unique_ptr<TORVDatabase>& Db) {
  TORVSQLCommand::CreateDbAndTableComponents(Query, DatabaseFileName, Password, InMemory, Db);
  auto table = std::make_unique<TORVTable>();
  table->SetSessionName(Query->GetSessionName());
  // A filled Db supplies the database name; otherwise an in-memory request from the statement or
  // the query selects "MEMORY", and failing both the query's own database name is used.
  if (Db)
    table->SetDatabaseName(Db->DatabaseName());
  else if (InMemory || Query->GetInMemory())
    table->SetDatabaseName("MEMORY");
  else
    table->SetDatabaseName(Query->GetDatabaseName());
  table->SetTableName(TableName);
  return table;
}

// ---- Parsing shared by the table statements ----------------------------------------------------

bool TORVDDLTableManipulation::IsText(const char* Word) const {
  // Matches a word case-insensitively whether the lexer marks it as reserved or as a plain string,
  // so option words such as INCREMENT need not be reserved; Word must be given in upper case.
  return (Token.TokenType == tktReservedWord || Token.TokenType == tktString) && AnsiUpperCase(Token.Text) == Word;
}

// Ends a statement's parse: when a current token remains and the lexer still has another one
// ahead, that next token is reported as unexpected.
void TORVDDLTableManipulation::Parse() {
  TToken next;
  if (Token.TokenType != tktNone && LLex->LookNextToken(next))
    throw EORVException(30246, "Unexpected token '%s' found at line %d, column %d",
                        {next.Text, next.LineNum, next.ColumnNum});
}

void TORVDDLTableManipulation::ParseTableName() {
  bool in_memory = false;
  ParseTableNameToken(DatabaseName, TableName, TableAlias, Password, in_memory);
  IntoMemory = in_memory;
}

// Reads the parenthesized list of columns and table-level key and index clauses, starting on '('.
// Each element begins after '(' or a comma, and a PRIMARY, UNIQUE or INDEX clause is tried before
// a column. The loop returns with ')' as the current token.
void TORVDDLTableManipulation::ParseTableElementList() {
  if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30226, "(");
  for (;;) {
    GetNextToken(kNameOrWord, 30227, "Field name expected, but '%s' found at line %d, column %d");
    if (!ParsePrimaryKey() && !ParseIndex()) {
      auto def = std::make_unique<TSQLFieldDef>();
      // IF NOT EXISTS before a column name lets ALTER ... ADD skip a column that already exists
      // instead of raising 30351.
      if (IsWord(rwIF)) {
        GetNextToken({}, 0, "");
        if (!IsWord(rwNOT)) RaiseTokenExpected(30488, "NOT");
        GetNextToken({}, 0, "");
        if (!IsWord(rwEXISTS)) RaiseTokenExpected(30489, "EXISTS");
        GetNextToken(kNameOrWord, 30227, "Field name expected, but '%s' found at line %d, column %d");
        def->CreateIfNotExists = true;
      }
      def->FieldName = Token.Text;
      GetNextToken({tktString, tktBracketedString, tktReservedWord}, 30228,
                   "Field type expected, but '%s' found at line %d, column %d");
      FillColumnType(*def);
      // Each ParseColumnOption call consumes one option; the element ends at a comma, ')' or the
      // end of input.
      while (Token.TokenType != tktNone && Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
        ParseColumnOption(*def);
      SQLFieldDefs.push_back(std::move(def));
    }
    if (Token.TokenType == tktRightParenthesis) return;
    // Running out of tokens inside the list is reported at the position of the last token read.
    if (Token.TokenType == tktNone)
      throw EORVException(30161, kEnd, {Token.LineNum, Token.ColumnNum});
    if (Token.TokenType != tktComma) RaiseAtToken(30229, kSymbolExpected);
  }
}

// Starts on the type name and returns with the token after the type, and after its parentheses if
// any, as current. A length type needs '(n)', so VARCHAR(20) gives Length 20, and n is limited to
// 9 digits so that stoi stays within int. An auto-increment type may carry a list such as
// AUTOINC(INCREMENT 2, INITIALVALUE 100).
void TORVDDLTableManipulation::FillColumnType(TSQLFieldDef& FieldDef) {
  TORVAdvancedFieldType type = GetFieldType(Token.Text);
  if (type == aftUnknown) RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
  FieldDef.FieldType = type;
  // Length 0 is set even for types without a length, so FillAdvFieldDef writes Size 0 for them,
  // also when MODIFY changes an existing column.
  FieldDef.Length = 0;
  GetNextToken();
  if (IsLengthType(type)) {
    if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    GetNextToken({tktInt}, 30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    if (Token.Text.size() > 9) RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    FieldDef.Length = std::stoi(Token.Text);
    GetNextToken({}, 0, "");
    if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30236, kSymbolExpected);
    GetNextToken();
    return;
  }
  // Any other type, or an auto-increment type with no '(', is finished here with the token after
  // the type current.
  if (!IsAutoincType(type) || Token.TokenType != tktLeftParenthesis) return;
  for (;;) {
    const TToken last = Token;
    // Commas are skipped and not required, so options may also be separated by spaces alone;
    // running out of input inside the list is reported at the last token read.
    if (!GetNextToken()) throw EORVException(30290, kEnd, {last.LineNum, last.ColumnNum});
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType == tktComma) continue;
    if (IsText("INCREMENT")) {
      FieldDef.AutoincIncrement = ParseInteger();
    } else if (IsText("INITIALVALUE") || IsText("STARTVALUE")) {
      FieldDef.AutoincLastValue = ParseInteger();
    } else if (IsText("MINVALUE")) {
      FieldDef.AutoincMinValue = ParseInteger();
    } else if (IsText("MAXVALUE")) {
      FieldDef.AutoincMaxValue = ParseInteger();
    } else if (IsText("CYCLED")) {
      FieldDef.AutoincCycled = true;
    } else if (IsText("NOCYCLED")) {
      FieldDef.AutoincCycled = false;
    } else if (IsText("NOMINVALUE")) {
      FieldDef.AutoincMinValue = 0;
    } else if (IsText("NOMAXVALUE")) {
      FieldDef.AutoincMaxValue = std::numeric_limits<int64_t>::max();
    } else if (type == aftAutoInc && GetFieldType(Token.Text) != aftUnknown) {
      const TORVAdvancedFieldType base = GetFieldType(Token.Text);
      switch (base) {
        case aftShortint: FieldDef.FieldType = aftAutoIncShortint; break;
        case aftSmallint: FieldDef.FieldType = aftAutoIncSmallint; break;
        case aftInteger: FieldDef.FieldType = aftAutoInc; break;
        case aftLargeint: FieldDef.FieldType = aftAutoIncLargeint; break;
        case aftByte: FieldDef.FieldType = aftAutoIncByte; break;
        case aftWord: FieldDef.FieldType = aftAutoIncWord; break;
        case aftCardinal: FieldDef.FieldType = aftAutoIncCardinal; break;
        default:
          if (!IsAutoincType(base)) RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
          FieldDef.FieldType = base;
      }
    } else {
      RaiseAtToken(30294, "Unexpected token '%s' found at line %d, column %d");
    }
  }
  // Steps past the closing ')'.
  GetNextToken();
}

// Reads the next token as a signed 64-bit integer and leaves it current; callers step on
// themselves. The token must be an integer token, and a value stoll cannot hold is reported as
// 30291.
int64_t TORVDDLTableManipulation::ParseInteger() {
  GetNextToken({tktInt}, 30292, "Integer expected, but '%s' found at line %d, column %d");
  try {
    size_t used = 0;
    const long long value = std::stoll(Token.Text, &used);
    // A token stoll reads only partly counts as a failure too.
    if (used != Token.Text.size()) throw std::out_of_range(Token.Text);
    return value;
  } catch (const std::exception&) {
    RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
  }
}

// Consumes one column option starting at the current token and returns with the token after it
// current.
void TORVDDLTableManipulation::ParseColumnOption(TSQLFieldDef& FieldDef) {
  // PRIMARY KEY or UNIQUE written on a column becomes a one-column index without a name, which
  // AddIndexesTo later names, e.g. C_PK$id for a primary key on id; the primary index is not also
  // marked unique here.
  const auto add_index = [&](bool Primary) {
    TORVSQLIndex index;
    index.Primary = Primary;
    index.Unique = !Primary;
    index.IndexFields.push_back({FieldDef.FieldName, false, false});
    Indexes.push_back(std::move(index));
  };
  if (IsWord(rwNOT)) {
    GetNextToken({tktReservedWord}, 30237, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
    if (!IsWord(rwNULL)) RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
    FieldDef.Required = true;
    GetNextToken();
  } else if (IsWord(rwNULL)) {
    FieldDef.Required = false;
    GetNextToken();
  } else if (IsText("BLOBBLOCKSIZE")) {
    const int64_t size = ParseInteger();
    // The block size must be a positive value that fits 32 bits; the message still reads as a
    // missing integer.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max())
      RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
    FieldDef.BlobBlockSize = static_cast<int32_t>(size);
    GetNextToken();
  } else if (IsText("BLOBCOMPRESSIONMODE")) {
    const int64_t mode = ParseInteger();
    // The compression mode must lie in 0 through 9.
    if (mode < 0 || mode > 9) RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
    FieldDef.BlobCompressionMode = static_cast<uint8_t>(mode);
    GetNextToken();
  } else if (IsText("BLOBCOMPRESSIONALGORITHM")) {
    GetNextToken({}, 0, "");
    const std::string name = AnsiUpperCase(Token.Text);
    // A name other than ZLIB, BZIP or PPM, in any case, selects no compression instead of raising
    // an error.
    FieldDef.BlobCompressionAlgorithm = name == "ZLIB" ? caZLIB : name == "BZIP" ? caBZIP : name == "PPM" ? caPPM : caNone;
    GetNextToken();
  } else if (IsWord(rwDEFAULT)) {
    ParseDefaultValue(FieldDef);
  } else if (IsText("MINVALUE") || IsText("MAXVALUE")) {
    // An integer as the bound of a number column; a decimal number or a quoted text too, as
    // the table's exported script writes the bounds of other columns.
    const bool min = IsText("MINVALUE");
    // A leading sign arrives as its own string token and is put back in front of the number, so
    // MINVALUE -5 stores -5.
    GetNextToken({}, 0, "");
    std::string sign;
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
      sign = Token.Text;
      GetNextToken({}, 0, "");
    }
    auto value = std::make_unique<TORVVariant>(bftUnknown);
    try {
      const std::string number = sign + Token.Text;
      size_t used = 0;
      if (Token.TokenType == tktInt)
        value->SetDataAsSignedInt64(std::stoll(number, &used));
      else if (Token.TokenType == tktFloat)
        value->SetDataAsDouble(std::stod(number, &used));
      else if (Token.TokenType == tktQuotedString && sign.empty())
        value->SetDataAsAnsiString(platform::Utf8ToCp1252(Token.Text));  // SQL text is UTF-8
      else
        throw std::invalid_argument(Token.Text);
      // Text is exempt, since used stays 0 for it; a number must be read to its end.
      if (Token.TokenType != tktQuotedString && used != number.size()) throw std::invalid_argument(number);
    } catch (const std::exception&) {
      RaiseAtToken(30292, "Integer expected, but '%s' found at line %d, column %d");
    }
    (min ? FieldDef.MinValue : FieldDef.MaxValue) = std::move(value);
    GetNextToken();
  } else if (IsText("NOMINVALUE") || IsText("NOMAXVALUE")) {
    (IsText("NOMINVALUE") ? FieldDef.MinValue : FieldDef.MaxValue) = std::make_unique<TORVVariant>(bftUnknown);
    GetNextToken();
  } else if (IsWord(rwPRIMARY)) {
    add_index(true);
    GetNextToken();
    // KEY after PRIMARY is optional.
    if (IsWord(rwKEY)) GetNextToken();
  } else if (IsWord(rwUNIQUE)) {
    add_index(false);
    GetNextToken();
  } else {
    // A word that is no option is a mistake: "b VARCHAR(5) UNIQE" must not make a column
    // without its index and without a word of complaint.
    RaiseAtToken(30229, kSymbolExpected);
  }
  // After an option, the next token must begin another option or end the element; a stray symbol
  // after NOT NULL, for example, is rejected here.
  if (Token.TokenType != tktNone && !IsType(kNameOrWord) && Token.TokenType != tktComma &&
      Token.TokenType != tktRightParenthesis)
    RaiseAtToken(30229, kSymbolExpected);
}

namespace {

// A text default is kept as the expression that gives the text: in double quotes, a double
// quote inside doubled, so that a text holding one reads back whole.
std::string DoubleQuoted(const std::string& Text) {
  // Doubles each inner double quote: He said "hi" becomes "He said ""hi""".
  std::string out = "\"";
  for (char c : Text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

// Reads what follows DEFAULT in one of three forms: a current-time word stored under its
// upper-case name, a lone quoted text stored double-quoted, or any other value expression,
// evaluated now and stored as its result.
void TORVDDLTableManipulation::ParseDefaultValue(TSQLFieldDef& FieldDef) {
  GetNextToken({}, 0, "");
  const std::string upper = AnsiUpperCase(Token.Text);
  // The time words match whether written bare or quoted, so DEFAULT 'now' also stores NOW.
  if ((IsType({tktString, tktReservedWord, tktQuotedString})) &&
      (upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" || upper == "CURRENT_DATE" ||
       upper == "SYSDATE")) {
    FieldDef.DefaultValue = std::make_unique<TORVVariant>(bftUnknown);
    FieldDef.DefaultValue->SetDataAsAnsiString(upper);
    GetNextToken();
    return;
  }
  // A quoted text alone is stored as a literal; followed by an operator it starts an expression.
  TToken after;
  // A reserved word next, such as NOT in DEFAULT 'x' NOT NULL, also ends a lone text.
  const bool alone = !LLex->LookNextToken(after) || after.TokenType == tktComma ||
                     after.TokenType == tktRightParenthesis || after.TokenType == tktReservedWord;
  if (Token.TokenType == tktQuotedString && alone) {
    FieldDef.DefaultValue = std::make_unique<TORVVariant>(bftUnknown);
    // The SQL text arrives as UTF-8 and is converted to the engine's 8-bit code page before
    // quoting.
    FieldDef.DefaultValue->SetDataAsAnsiString(DoubleQuoted(platform::Utf8ToCp1252(Token.Text)));
    GetNextToken();
    return;
  }
  // Only a second expression default is refused; a literal or time-word default given again simply
  // replaces the earlier one.
  if (FieldDef.DefaultFromExpression)
    throw EORVException(30299, "default value for column '%s' declared twice", {FieldDef.FieldName});
  const TToken start = Token;
  TORVExpression expr;
  expr.ParseForValueExpression(LQuery, LLex);
  // Takes up the token where the expression parser stopped, so option parsing continues after the
  // expression.
  GetCurrentToken();
  if (expr.IsEmpty())
    throw EORVException(30297, "Error parsing parameter '%s' at line %d, column %d",
                        {start.Text, start.LineNum, start.ColumnNum});
  TORVVariant* value = nullptr;
  try {
    // The expression is evaluated once, here; any failure in evaluating it is reported as 30297 at
    // the expression's first token.
    value = expr.GetValue(true);
  } catch (const std::exception&) {
    throw EORVException(30297, "Error parsing parameter '%s' at line %d, column %d",
                        {start.Text, start.LineNum, start.ColumnNum});
  }
  // The default keeps the type of the value the expression gives (3 for 1 + 2, 2.5 for
  // 5 / 2.0, none for NULL), so that the column's default reads back as that value.
  auto stored = std::make_unique<TORVVariant>(bftUnknown);
  if (value && !value->IsNull()) {
    // A text result is stored double-quoted, in the same form as a lone quoted literal.
    if (value->IsStringDataType() || value->IsWideStringDataType())
      stored->SetDataAsAnsiString(DoubleQuoted(value->GetDataAsAnsiString()));
    else
      stored->Assign(*value, true);
  }
  FieldDef.DefaultValue = std::move(stored);
  FieldDef.DefaultFromExpression = true;
}

// Handles a table-level PRIMARY [KEY] [name] (columns) clause; returns false without consuming
// anything when the current token is not PRIMARY.
bool TORVDDLTableManipulation::ParsePrimaryKey() {
  if (!IsWord(rwPRIMARY)) return false;
  TORVSQLIndex index;
  index.Primary = true;
  GetNextToken({}, 0, "");
  if (IsWord(rwKEY)) GetNextToken({}, 0, "");
  ParseNamedIndex(index);
  return true;
}

// An optional index name comes before the column list; the finished index is appended to Indexes,
// so their order follows the statement.
void TORVDDLTableManipulation::ParseNamedIndex(TORVSQLIndex& Index) {
  if (Token.TokenType != tktLeftParenthesis) {
    if (!IsType(kNameOrWord)) RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
    Index.IndexName = Token.Text;
    GetNextToken({}, 0, "");
  }
  ParseIndexFields(Index);
  Indexes.push_back(std::move(Index));
}

// Handles INDEX [name] (columns) and UNIQUE INDEX [name] (columns) in the element list; a
// table-level UNIQUE must be followed by INDEX.
bool TORVDDLTableManipulation::ParseIndex() {
  if (!IsWord(rwUNIQUE) && !IsWord(rwINDEX)) return false;
  TORVSQLIndex index;
  if (IsWord(rwUNIQUE)) {
    index.Unique = true;
    GetNextToken({tktReservedWord}, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    if (!IsWord(rwINDEX)) RaiseAtToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  }
  GetNextToken({}, 0, "");
  ParseNamedIndex(index);
  return true;
}

// Each field takes any mix of ASC, DESC, CASE and NOCASE, and the later word of a pair wins, so "a
// DESC ASC" sorts ascending.
void TORVDDLTableManipulation::ParseIndexFields(TORVSQLIndex& Index) {
  if (Token.TokenType != tktLeftParenthesis)
    RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    GetNextToken(kNameOrWord, 30274, "Field name expected, but '%s' found at line %d, column %d");
    TORVIndexField field{Token.Text, false, false};
    for (;;) {
      GetNextToken({}, 0, "");
      if (IsWord(rwASC))
        field.desc = false;
      else if (IsWord(rwDESC))
        field.desc = true;
      else if (IsWord(rwCASE))
        field.nocase = false;
      else if (IsWord(rwNOCASE))
        field.nocase = true;
      else
        break;
    }
    Index.IndexFields.push_back(field);
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType != tktComma) RaiseAtToken(30276, kSymbolExpected);
  }
  // Steps past ')', leaving the comma or ')' that the element list checks next.
  GetNextToken();
}

// ---- Components ------------------------------------------------------------------------------

std::unique_ptr<TORVTable> TORVDDLTableManipulation::CreateInternalORVTable(IORVSQLQuery* Query,
                                                                           std::unique_ptr<TORVDatabase>& Db,
                                                                           bool FillAdvFieldDefs) {
  // With FillAdvFieldDefs the component's whole field list is replaced by the parsed columns in
  // statement order; ALTER passes false and edits the structure inside RestructureTable instead.
  std::unique_ptr<TORVTable> table = MakeStatementTable(Query, DatabaseName, Password, IntoMemory, TableName, Db);
  if (FillAdvFieldDefs) {
    table->AdvFieldDefs().Clear();
    for (const auto& def : SQLFieldDefs) FillAdvFieldDef(*table->AdvFieldDefs().AddFieldDef(), *def);
  }
  return table;
}

// Copies only the settings the statement gave: each engaged optional member overwrites the
// matching field setting, so MODIFY keeps whatever was not written. The field name always passes
// through EngineName.
void TORVDDLTableManipulation::FillAdvFieldDef(TORVAdvFieldDef& AdvFieldDef, const TSQLFieldDef& SQLFieldDef) {
  AdvFieldDef.Name = EngineName(SQLFieldDef.FieldName, TORVNameKind::Field);
  if (SQLFieldDef.FieldType) AdvFieldDef.DataType = *SQLFieldDef.FieldType;
  if (SQLFieldDef.Length) AdvFieldDef.Size = *SQLFieldDef.Length;
  if (SQLFieldDef.Required) AdvFieldDef.Required = *SQLFieldDef.Required;
  if (SQLFieldDef.AutoincIncrement) AdvFieldDef.AutoincIncrement = *SQLFieldDef.AutoincIncrement;
  if (SQLFieldDef.AutoincLastValue) AdvFieldDef.AutoincInitialValue = *SQLFieldDef.AutoincLastValue;
  if (SQLFieldDef.AutoincMinValue) AdvFieldDef.AutoincMinValue = *SQLFieldDef.AutoincMinValue;
  if (SQLFieldDef.AutoincMaxValue) AdvFieldDef.AutoincMaxValue = *SQLFieldDef.AutoincMaxValue;
  if (SQLFieldDef.AutoincCycled) AdvFieldDef.AutoincCycled = *SQLFieldDef.AutoincCycled;
  if (SQLFieldDef.BlobBlockSize) AdvFieldDef.BLOBBlockSize = *SQLFieldDef.BlobBlockSize;
  if (SQLFieldDef.BlobCompressionAlgorithm) AdvFieldDef.BLOBCompressionAlgorithm = *SQLFieldDef.BlobCompressionAlgorithm;
  if (SQLFieldDef.BlobCompressionMode) AdvFieldDef.BLOBCompressionMode = *SQLFieldDef.BlobCompressionMode;
  // Each variant is copied into a new variant with Assign, so the field definition holds its own
  // object; a missing source leaves the target as it was.
  const auto copy = [](std::unique_ptr<TORVVariant>& To, const std::unique_ptr<TORVVariant>& From) {
    if (!From) return;
    To = std::make_unique<TORVVariant>(bftUnknown);
    To->Assign(*From, true);
  };
  copy(AdvFieldDef.DefaultValue, SQLFieldDef.DefaultValue);
  copy(AdvFieldDef.MinValue, SQLFieldDef.MinValue);
  copy(AdvFieldDef.MaxValue, SQLFieldDef.MaxValue);
}

// Clears the plain index definitions and writes the parsed indexes into both the advanced and the
// restructure index definitions.
void TORVDDLTableManipulation::AddIndexes(TORVTable& Table) {
  Table.IndexDefs().Clear();
  AddIndexesTo(Table.AdvIndexDefs());
  AddIndexesTo(Table.RestructureIndexDefs());
}

void TORVDDLTableManipulation::AddIndexesTo(TORVAdvIndexDefs& Defs) const {
  for (const TORVSQLIndex& index : Indexes) {
    std::string name = index.IndexName;
    std::vector<std::string> fields, desc, nocase;
    for (const TORVIndexField& f : index.IndexFields) {
      fields.push_back(f.FieldName);
      if (f.desc) desc.push_back(f.FieldName);
      if (f.nocase) nocase.push_back(f.FieldName);
    }
    // An unnamed index is named from its kind and fields: UNIQUE on a and b becomes C_Unique$a$b,
    // and a plain INDEX on a becomes i$a.
    if (name.empty()) {
      name = index.Primary ? "C_PK" : index.Unique ? "C_Unique" : "i";
      for (const std::string& f : fields) name += "$" + f;
    }
    TIndexOptions options;
    if (index.Unique) options.Include(platform::data::ixUnique);
    if (index.Primary) options.Include(platform::data::ixPrimary);
    // The definitions hold the engine's 8-bit names.
    name = EngineName(name, TORVNameKind::Index);
    // Each list is joined with commas before conversion; desc and nocase hold only the fields so
    // marked and may be empty.
    const std::string columns = EngineNameList(Joined(fields, ","), TORVNameKind::Field);
    const std::string descending = EngineNameList(Joined(desc, ","), TORVNameKind::Field);
    const std::string caseless = EngineNameList(Joined(nocase, ","), TORVNameKind::Field);
    Defs.Add(name, columns, options, false, descending, caseless);
  }
}

// ---- CREATE, DROP, TRUNCATE --------------------------------------------------------------------

void TORVDDLCreateTable::Parse() {
  // head is kept so that a missing '(' after the table name can be reported at the statement's
  // start when the input ends there.
  const TToken head = Token;
  if (!GetNextToken()) throw EORVException(30249, "Blank SQL command");
  if (IsWord(rwIF)) {
    GetNextToken({}, 0, "");
    if (!IsWord(rwNOT)) RaiseTokenExpected(30486, "NOT");
    GetNextToken({}, 0, "");
    if (!IsWord(rwEXISTS)) RaiseTokenExpected(30487, "EXISTS");
    GetNextToken({}, 0, "");
    FCreateIfNotExists = true;
  }
  ParseTableName();
  if (Token.TokenType == tktNone) throw EORVException(30226, "Token '%s' expected, but '%s' found at line %d, column %d",
                                                      {"(", "", head.LineNum, head.ColumnNum});
  ParseTableElementList();
  // The base Parse then rejects anything after the closing ')'.
  TORVDDLTableManipulation::Parse();
}

// Builds the component with the parsed columns and either returns quietly or raises 30247 when the
// table already exists, depending on IF NOT EXISTS; otherwise it adds the indexes and creates the
// table.
void TORVDDLCreateTable::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table = CreateInternalORVTable(Query, db, true);
  if (table->Exists()) {
    if (FCreateIfNotExists) return;
    throw EORVException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  // The check above and the creation are not one step: another program may make the table in
  // between. The creation only makes a table where none is, so that one is kept and this
  // statement answers as if it had been there at the check.
  bool made_meanwhile = false;
  Wrapped(30248, "Error creating table: '%s'", [&] {
    AddIndexes(*table);
    try {
      table->CreateNewTable();
    } catch (const EORVException& e) {
      // Only error 30395 is taken as the table having appeared meanwhile; any other error
      // propagates, and Wrapped re-raises it as 30248.
      if (e.NativeError() != 30395) throw;
      made_meanwhile = true;
    }
  });
  // Raised outside Wrapped, so this error keeps its own code 30247.
  if (made_meanwhile && !FCreateIfNotExists)
    throw EORVException(30247, "Cannot create table. Table '%s' already exists", {TableName});
}

// IF EXISTS is accepted but not stored; ExecSQL returns quietly for a missing table in either
// case.
void TORVDDLDropTable::Parse() {
  if (!GetNextToken()) throw EORVException(30251, "Blank SQL command");
  if (IsWord(rwIF)) {
    GetNextToken({}, 0, "");
    if (!IsWord(rwEXISTS)) RaiseTokenExpected(30485, "EXISTS");
    GetNextToken({}, 0, "");
  }
  ParseTableName();
  // Any token left after the table name is an error.
  if (GetCurrentToken())
    RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TORVDDLDropTable::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table = CreateInternalORVTable(Query, db, false);
  if (!table->Exists()) return;
  Wrapped(30250, "Error dropping table: '%s'", [&] { table->DeleteTable(); });
}

// TABLE after TRUNCATE is optional.
void TORVDDLTruncateTable::Parse() {
  if (!GetNextToken()) throw EORVException(30490, "Blank SQL command");
  if (IsWord(rwTABLE)) GetNextToken({}, 0, "");
  ParseTableName();
  if (GetCurrentToken())
    RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TORVDDLTruncateTable::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table = CreateInternalORVTable(Query, db, false);
  // Unlike DROP, there is no existence check here; whatever EmptyTable raises comes back as 30491.
  Wrapped(30491, "Error truncating table: '%s'", [&] { table->EmptyTable(); });
}

// ---- ALTER and RENAME ----------------------------------------------------------------------------

void TORVDDLAlterTable::Parse() {
  // After the table name comes the kind of change; ParseAlterTypeToken leaves the first token of
  // its operand current.
  if (!GetNextToken()) throw EORVException(30261, "Blank SQL command");
  ParseTableName();
  ParseAlterTypeToken();
  switch (AlterType) {
    case atAdd:
    case atModify:
      // ADD and MODIFY reuse the CREATE element list, so they need parentheses, take the same
      // column syntax and may declare indexes.
      ParseTableElementList();
      break;
    case atDrop:
      // "DROP (a, b)" or "DROP COLUMN a".
      GetNextToken({}, 0, "");
      ParseColumnList(DropColumnNamesList);
      break;
    case atRenameColumn:
      ParseRenameColumnsList();
      break;
    case atRenameTable:
      // The token after TO is taken as the new table name.
      NewTableName = TokenText();
      break;
  }
}

// Sets AlterType from ADD, DROP, MODIFY or RENAME; RENAME TO renames the table, while RENAME with
// or without COLUMN renames a column.
void TORVDDLAlterTable::ParseAlterTypeToken() {
  static const char* kExpected = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
  if (Token.TokenType != tktReservedWord) RaiseAtToken(30253, kExpected);
  if (IsWord(rwADD)) {
    AlterType = atAdd;
  } else if (IsWord(rwDROP)) {
    AlterType = atDrop;
  } else if (IsWord(rwMODIFY)) {
    AlterType = atModify;
  } else if (IsWord(rwRENAME)) {
    GetNextToken({}, 0, "");
    if (IsWord(rwTO)) {
      AlterType = atRenameTable;
      GetNextToken({}, 0, "");
    } else {
      AlterType = atRenameColumn;
      if (IsWord(rwCOLUMN)) GetNextToken({}, 0, "");
    }
    // Both RENAME branches have already moved on to the operand.
    return;
  } else {
    RaiseAtToken(30252, kExpected);
  }
  GetNextToken({}, 0, "");
}

// Reads one "old TO new" pair, adding one entry to each list so that they stay the same length.
void TORVDDLAlterTable::ParseRenameColumnsList() {
  RenameColumnOldNamesList.push_back(Token.Text);
  GetNextToken({}, 0, "");
  if (!IsWord(rwTO)) RaiseTokenExpected(30352, "TO");
  GetNextToken({}, 0, "");
  RenameColumnNewNamesList.push_back(Token.Text);
}

// Starts from the current token instead of stepping first, as the other statements do, and fills
// AlterType and NewTableName as ALTER ... RENAME TO fills them.
void TORVDDLRenameTable::Parse() {
  if (!GetCurrentToken()) throw EORVException(30354, "Blank SQL command");
  AlterType = atRenameTable;
  ParseTableName();
  if (!IsWord(rwTO)) RaiseTokenExpected(30355, "TO");
  GetNextToken({}, 0, "");
  NewTableName = TokenText();
}

// Appends each parsed column to the structure, comparing names in engine form; a name already
// present is skipped when the column carried IF NOT EXISTS and is an error otherwise.
void TORVDDLAlterTable::AddColumn(TORVAdvFieldDefs& Fields) {
  for (const auto& def : SQLFieldDefs) {
    if (Fields.Find(EngineName(def->FieldName, TORVNameKind::Field))) {
      if (def->CreateIfNotExists) continue;
      throw EORVException(30351, "Field by name '%s' already exists", {def->FieldName});
    }
    FillAdvFieldDef(*Fields.AddFieldDef(), *def);
  }
}

// Deletes columns in list order and stops with 30259 at the first name not found.
void TORVDDLAlterTable::DropColumn(TORVAdvFieldDefs& Fields) {
  for (const std::string& name : DropColumnNamesList) {
    const std::string engine = EngineName(name, TORVNameKind::Field);
    if (!Fields.Find(engine)) throw EORVException(30259, "Field '%s' not found", {name});
    Fields.DeleteFieldDef(engine);
  }
}

// Overwrites the settings of existing columns with only those the statement wrote; an unknown
// column raises 30259.
void TORVDDLAlterTable::Modify(TORVAdvFieldDefs& Fields) {
  for (const auto& def : SQLFieldDefs) {
    TORVAdvFieldDef* existing = Fields.Find(EngineName(def->FieldName, TORVNameKind::Field));
    if (!existing) throw EORVException(30259, "Field '%s' not found", {def->FieldName});
    FillAdvFieldDef(*existing, *def);
  }
}

// Each old name is renamed to the new name at the same index, through the table component.
void TORVDDLAlterTable::RenameColumn(TORVTable& T) {
  for (size_t i = 0; i < RenameColumnOldNamesList.size(); ++i)
    T.RenameField(RenameColumnOldNamesList[i], RenameColumnNewNamesList[i]);
}

// The component is built inside Wrapped, so every failure, building included, comes back as 30265.
void TORVDDLAlterTable::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  std::unique_ptr<TORVDatabase> db;
  Wrapped(30265, "Error altering table: '%s'", [&] {
    std::unique_ptr<TORVTable> table = CreateInternalORVTable(Query, db, false);
    if (AlterType == atRenameColumn || AlterType == atRenameTable) {
      // Opening finds the table (or fails as any open of it does).
      table->Open();
      table->Close();
      if (AlterType == atRenameColumn) {
        RenameColumn(*table);
      } else {
        table->RenameTable(NewTableName);
      }
      return;
    }
    // The change is made to the structure the table has once the restructure holds it: a
    // structure change another connection committed while this one waited for the table stays.
    std::string log;
    // The callback edits the structure RestructureTable holds, in place; DROP changes columns
    // only, and the other kinds also add the parsed indexes.
    const bool done = table->RestructureTable(log, [this](TORVAdvFieldDefs& Fields, TORVAdvIndexDefs& Indexes) {
      switch (AlterType) {
        case atAdd:
          AddColumn(Fields);
          break;
        case atDrop:
          DropColumn(Fields);
          break;
        // MODIFY arrives here, as both rename kinds returned above.
        default:
          Modify(Fields);
          break;
      }
      // New indexes join those the table has.
      if (AlterType != atDrop) AddIndexesTo(Indexes);
    });
    // A failed restructure reports its log; being inside Wrapped, this error leaves as 30265 with
    // its text inside.
    if (!done) throw EORVException(30347, "Restructure table error: '%s'", {log});
  });
}

}  // namespace orv
