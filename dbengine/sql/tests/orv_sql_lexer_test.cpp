/*
 * Tests the SQL lexer TORVLexer from outside. A diagnostic dump from Test is compared with one
 * that DumpOf writes from expected tokens. Parameter binding is checked through each token's
 * ParamValue, errors through their native code and message, and the command and token cursor step
 * by step. A seeded ScriptGenerator writes random scripts and records each token's expected text,
 * type, reserved word, bound entry and line/column, so lexer output can be compared token by
 * token. Further random runs check that a lexer holding every command matches one holding one at a
 * time, and that arbitrary bytes either lex into well-formed tokens or fail with one of the
 * lexer's error codes.
 */
#include "dbengine/sql/orv_sql_lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

// ---- Expected dumps -----------------------------------------------------------------------

struct Tok {
  // Text as the lexer reports it, after quotes, doubled closing characters and backslash escapes
  // are resolved, e.g. "it's" for the source 'it''s'.
  std::string text;
  TTokenType type;
  int line;
  int col;
  // Printed on the ReservedWord line; the default is what the dump shows for any token that is not
  // a reserved word, so only reserved-word entries need to give it.
  std::string rw = "None";
};

// The dump the lexer must print for these commands, written out from the dump's layout.
std::string DumpOf(const std::vector<std::vector<Tok>>& commands) {
  // Commands are numbered from 1 and every line ends in CR LF. A command of no tokens, or an empty
  // list, adds nothing, so a script of only blanks and comments dumps as just "Number of commands:
  // 0" with no trailing break.
  std::string out = "Number of commands: " + std::to_string(commands.size());
  for (size_t c = 0; c < commands.size(); ++c) {
    out += "\r\nCommand #" + std::to_string(c + 1) + ":\r\n";
    for (const Tok& t : commands[c]) {
      // EORVTokenType is indexed by the enum value to print its name, so these expectations rely
      // on that table following the TTokenType order. Each token block ends in an empty line,
      // which together with the next header's leading CR LF gives the three breaks seen between
      // commands.
      out += t.text + "\r\nType = " + std::string(EORVTokenType[t.type]) + "\r\nReservedWord = " + t.rw +
             "\r\nLine = " + std::to_string(t.line) + "\r\nColumn = " + std::to_string(t.col) + "\r\n\r\n";
    }
  }
  return out;
}

// Lexes sql and returns the full per-token dump from Test(false, true); the layout test shows that
// Test(true, false) prints only the token texts.
std::string Dump(const std::string& sql, TORVSQLParams* params = nullptr, bool no_params = false) {
  return TORVLexer(sql, params, no_params).Test(false, true);
}

TEST(TORVLexerDump, LayoutOfTheDiagnosticDump) {
  const std::string expected =
      "Number of commands: 2\r\n"
      "Command #1:\r\n"
      "select\r\n"
      "Type = tktReservedWord\r\n"
      "ReservedWord = SELECT\r\n"
      "Line = 1\r\n"
      "Column = 1\r\n"
      "\r\n"
      "a\r\n"
      "Type = tktString\r\n"
      "ReservedWord = None\r\n"
      "Line = 1\r\n"
      "Column = 8\r\n"
      "\r\n"
      "\r\n"
      "Command #2:\r\n"
      "x\r\n"
      "Type = tktString\r\n"
      "ReservedWord = None\r\n"
      "Line = 2\r\n"
      "Column = 1\r\n"
      "\r\n";
  EXPECT_EQ(Dump("select a;\nx"), expected);
  // In this form each token text stands on its own line, commands are separated by one blank line,
  // and no break follows the last token.
  EXPECT_EQ(TORVLexer("select a;\nx", nullptr, false).Test(true, false),
            "Number of commands: 2\r\nCommand #1:\r\nselect\r\na\r\n\r\nCommand #2:\r\nx\r\n");
}

// One table row: a name that SCOPED_TRACE shows on failure, the script, and the expected tokens of
// each command.
struct DumpCase {
  const char* name;
  std::string sql;
  std::vector<std::vector<Tok>> expected;
};

TEST(TORVLexerDump, ScannerCases) {
  const std::vector<DumpCase> cases = {
      {"empty statements between semicolons make no command",
       "select a;  ; select b;",
       {{{"select", tktReservedWord, 1, 1, "SELECT"}, {"a", tktString, 1, 8}},
        {{"select", tktReservedWord, 1, 14, "SELECT"}, {"b", tktString, 1, 21}}}},
      {"white space and comments only", "  -- nothing here\n /* nor\n here */ \r\n\t", {}},
      {"doubled quotes and brackets inside quoted texts",
       "'it''s' \"a\"\"b\" [x]]y]",
       {{{"it's", tktQuotedString, 1, 1}, {"a\"b", tktQuotedString, 1, 9}, {"x]y", tktBracketedString, 1, 16}}}},
      {"numbers",
       "1.5 .5 5. 1e5 1E-5 12 2.5e+3",
       {{{"1.5", tktFloat, 1, 1},
         {".5", tktFloat, 1, 5},
         {"5.", tktFloat, 1, 8},
         {"1e5", tktFloat, 1, 11},
         {"1E-5", tktFloat, 1, 15},
         {"12", tktInt, 1, 20},
         {"2.5e+3", tktFloat, 1, 23}}}},
      {"a minus between numbers is an operator",
       "1-2",
       {{{"1", tktInt, 1, 1}, {"-", tktString, 1, 2}, {"2", tktInt, 1, 3}}}},
      {"qualified names",
       "t.col t.*",
       {{{"t", tktString, 1, 1},
         {".", tktDot, 1, 2},
         {"col", tktString, 1, 3},
         {"t", tktString, 1, 7},
         {".", tktDot, 1, 8},
         {"*", tktString, 1, 9}}}},
      {"a tab or line break after a full stop is white space",
       "t.\n* u.\tv",
       {{{"t", tktString, 1, 1},
         {".", tktDot, 1, 2},
         {"*", tktString, 2, 1},
         {"u", tktString, 2, 3},
         {".", tktDot, 2, 4},
         {"v", tktString, 2, 6}}}},
      {"two-character operators",
       "a<>b a<=b a>=b a||b",
       {{{"a", tktString, 1, 1},
         {"<>", tktString, 1, 2},
         {"b", tktString, 1, 4},
         {"a", tktString, 1, 6},
         {"<=", tktString, 1, 7},
         {"b", tktString, 1, 9},
         {"a", tktString, 1, 11},
         {">=", tktString, 1, 12},
         {"b", tktString, 1, 14},
         {"a", tktString, 1, 16},
         {"||", tktString, 1, 17},
         {"b", tktString, 1, 19}}}},
      {"an exclamation mark is an operator alone and part of a name after one",
       "a ! = b a!=b",
       {{{"a", tktString, 1, 1},
         {"!", tktString, 1, 3},
         {"=", tktString, 1, 5},
         {"b", tktString, 1, 7},
         {"a!", tktString, 1, 9},
         {"=", tktString, 1, 11},
         {"b", tktString, 1, 12}}}},
      {"runs of operator characters split",
       "a=<b",
       {{{"a", tktString, 1, 1}, {"=", tktString, 1, 2}, {"<", tktString, 1, 3}, {"b", tktString, 1, 4}}}},
      {"backquoted names are names; the first reserved word is a name",
       "`select` `a``b` `c\\\\d\\e` absolute from",
       {{{"select", tktString, 1, 1},
         {"a`b", tktString, 1, 10},
         {"c\\de", tktString, 1, 17},
         {"absolute", tktString, 1, 26},
         {"from", tktReservedWord, 1, 35, "FROM"}}}},
      {"an escaped backquote still ends a backquoted name",
       "`c\\`d",
       {{{"c", tktString, 1, 1}, {"d", tktString, 1, 5}}}},
      {"a line break inside a quoted text moves the tokens after it; CR LF is one break",
       "'a\r\nb' x\r\n  y",
       {{{"a\r\nb", tktQuotedString, 1, 1}, {"x", tktString, 2, 4}, {"y", tktString, 3, 3}}}},
      {"a comment ends the token before it",
       "a--x\nb c/*y*/d 12--z\n3",
       {{{"a", tktString, 1, 1},
         {"b", tktString, 2, 1},
         {"c", tktString, 2, 3},
         {"d", tktString, 2, 9},
         {"12", tktInt, 2, 11},
         {"3", tktInt, 3, 1}}}},
      {"parentheses and commas",
       "f(a,(b))",
       {{{"f", tktString, 1, 1},
         {"(", tktLeftParenthesis, 1, 2},
         {"a", tktString, 1, 3},
         {",", tktComma, 1, 4},
         {"(", tktLeftParenthesis, 1, 5},
         {"b", tktString, 1, 6},
         {")", tktRightParenthesis, 1, 7},
         {")", tktRightParenthesis, 1, 8}}}},
      {"a right parenthesis before its left one passes within one command",
       "a ) ( b",
       {{{"a", tktString, 1, 1},
         {")", tktRightParenthesis, 1, 3},
         {"(", tktLeftParenthesis, 1, 5},
         {"b", tktString, 1, 7}}}},
      {"last auto-increment value and end-exec keep their list texts",
       "LastAutoInc(t, c)",
       {{{"LastAutoInc", tktReservedWord, 1, 1, "LASTAUTOINC"},
         {"(", tktLeftParenthesis, 1, 12},
         {"t", tktString, 1, 13},
         {",", tktComma, 1, 14},
         {"c", tktString, 1, 16},
         {")", tktRightParenthesis, 1, 17}}}},
  };
  for (const DumpCase& c : cases) {
    // All rows share one EXPECT, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(c.sql), DumpOf(c.expected));
  }
}

// ---- Parameters ---------------------------------------------------------------------------

void AddInt(TORVSQLParams& params, const std::string& name, int32_t value) {
  // AddCreated returns an entry that the list keeps; its Name is what :name markers are matched
  // against, without regard to case.
  TORVSQLParam* p = params.AddCreated();
  p->Name = name;
  p->SetDataAsSignedInt32(value);
}

TEST(TORVLexerParams, NamedParametersBindIgnoringCase) {
  TORVSQLParams params;
  AddInt(params, "p1", 11);
  AddInt(params, "Other", 22);
  // Plain :P1, quoted :'other' and bracketed :[P1] all bind by name, ignoring case. The token text
  // keeps the spelling in the script ('P1', not the list's 'p1'), and the column is that of the
  // colon: 27 in this line.
  TORVLexer lex("select * from t where a = :P1 and b = :'other' and c = :[P1]", &params, false);
  EXPECT_EQ(lex.Test(false, true),
            DumpOf({{{"select", tktReservedWord, 1, 1, "SELECT"},
                     {"*", tktString, 1, 8},
                     {"from", tktReservedWord, 1, 10, "FROM"},
                     {"t", tktString, 1, 15},
                     {"where", tktReservedWord, 1, 17, "WHERE"},
                     {"a", tktString, 1, 23},
                     {"=", tktString, 1, 25},
                     {"P1", tktParameter, 1, 27},
                     {"and", tktReservedWord, 1, 31, "AND"},
                     {"b", tktString, 1, 35},
                     {"=", tktString, 1, 37},
                     {"other", tktParameter, 1, 39},
                     {"and", tktReservedWord, 1, 48, "AND"},
                     {"c", tktString, 1, 52},
                     {"=", tktString, 1, 54},
                     {"P1", tktParameter, 1, 56}}}));
  // Indices count from 0 within the command: 7, 11 and 15 are the three parameter tokens in the
  // dump above.
  const auto& tokens = lex.Commands[0].Tokens;
  EXPECT_EQ(tokens[7].ParamValue->GetDataAsSignedInt32(), 11);
  EXPECT_EQ(tokens[11].ParamValue->GetDataAsSignedInt32(), 22);
  EXPECT_EQ(tokens[15].ParamValue->GetDataAsSignedInt32(), 11);
  // The value is a copy taken while lexing: a later change of the list does not reach it.
  params.GetValue(0)->SetDataAsSignedInt32(99);
  EXPECT_EQ(tokens[7].ParamValue->GetDataAsSignedInt32(), 11);
  // Tokens that are not parameters carry no value; index 3 is the name 't'.
  EXPECT_EQ(tokens[3].ParamValue, nullptr);
}

TEST(TORVLexerParams, QuestionMarksAreNumberedAcrossTheScript) {
  TORVSQLParams params;
  AddInt(params, "x", 100);
  AddInt(params, "y", 200);
  AddInt(params, "z", 300);
  // Each ? takes the next entry by position, counted across the whole script rather than per
  // command. Its text is ParamN, with N counted from 1; the entry names x, y and z play no part.
  TORVLexer lex("insert into t values (?, ?); delete from t where a=?", &params, false);
  ASSERT_EQ(lex.NumCommands(), 2);
  const auto& first = lex.Commands[0].Tokens;
  // Tokens of the first command: insert 0, into 1, t 2, values 3, ( 4, ? 5, comma 6, ? 7.
  EXPECT_EQ(first[5].Text, "Param1");
  EXPECT_EQ(first[5].TokenType, tktParameter);
  EXPECT_EQ(first[5].ParamValue->GetDataAsSignedInt32(), 100);
  EXPECT_EQ(first[7].Text, "Param2");
  EXPECT_EQ(first[7].ParamValue->GetDataAsSignedInt32(), 200);
  const TToken& third = lex.Commands[1].Tokens.back();
  EXPECT_EQ(third.Text, "Param3");
  EXPECT_EQ(third.ParamValue->GetDataAsSignedInt32(), 300);
  // The script is one line, so the last ? is at column 52: "delete" starts at 30 after "...?);"
  // and a blank, and "a=?" ends at 52.
  EXPECT_EQ(third.ColumnNum, 52);
}

TEST(TORVLexerParams, NullAndTypedValuesAreCopied) {
  TORVSQLParams params;
  TORVSQLParam* text = params.AddCreated();
  text->Name = "s";
  text->SetDataAsAnsiString("abc");
  TORVSQLParam* null = params.AddCreated();
  null->Name = "n";
  // Clearing with a type leaves the entry null but typed; the bound value must keep both the null
  // state and bftDouble.
  null->Clear(bftDouble);
  TORVLexer lex(":s :n", &params, false);
  const auto& tokens = lex.Commands[0].Tokens;
  EXPECT_EQ(tokens[0].ParamValue->DataType(), bftVarchar);
  EXPECT_EQ(tokens[0].ParamValue->GetDataAsAnsiString(), "abc");
  // The bound value has its own data buffer, distinct from the list entry's.
  EXPECT_NE(tokens[0].ParamValue->pData(), text->pData());
  EXPECT_TRUE(tokens[1].ParamValue->IsNull());
  EXPECT_EQ(tokens[1].ParamValue->DataType(), bftDouble);
}

TEST(TORVLexerParams, SwitchedOffColonsAndQuestionMarksAreNames) {
  // With the third argument true, colons and question marks are not markers: ":abc" lexes as one
  // name that keeps its colon, "?" is a name, and no list is needed.
  EXPECT_EQ(Dump("a = :abc or ?", nullptr, true),
            DumpOf({{{"a", tktString, 1, 1},
                     {"=", tktString, 1, 3},
                     {":abc", tktString, 1, 5},
                     {"or", tktReservedWord, 1, 10, "OR"},
                     {"?", tktString, 1, 13}}}));
}

TEST(TORVSQLParams, ListOperations) {
  TORVSQLParams params;
  EXPECT_EQ(params.GetCount(), 0);
  TORVSQLParam* a = params.AddCreated();
  // A fresh entry is untyped, null and unnamed.
  EXPECT_EQ(a->DataType(), bftUnknown);
  EXPECT_TRUE(a->IsNull());
  EXPECT_EQ(a->Name, "");
  a->Name = "Alpha";
  AddInt(params, "alpha", 2);
  // Lookup ignores case and returns the first match in list order, so the later "alpha" entry is
  // never found by name.
  EXPECT_EQ(params.GetParamByName("ALPHA"), a);  // the first of two equal names
  EXPECT_EQ(params.GetParamByName("beta"), nullptr);
  auto replacement = std::make_unique<TORVSQLParam>();
  replacement->Name = "beta";
  // SetValue replaces entry 0 with the given object, which the list then owns.
  params.SetValue(0, std::move(replacement));
  EXPECT_EQ(params.GetValue(0)->Name, "beta");
  // Valid indices are 0 to count-1; with two entries both 2 and -1 throw.
  EXPECT_THROW(params.GetValue(2), std::out_of_range);
  EXPECT_THROW(params.GetValue(-1), std::out_of_range);
  params.Clear();
  EXPECT_EQ(params.GetCount(), 0);
}

// ---- Errors -------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::string sql;
  // Native error code expected from EORVException::NativeError.
  int32_t code;
  // Message text before the " - Native error: N" suffix that what() appends.
  std::string message;
  int positional = 0;  // entries in the parameter list; -1: no list
};

TEST(TORVLexerErrors, CodesLinesAndColumns) {
  const std::vector<ErrorCase> cases = {
      {"unclosed left parenthesis", "select count(a from t", 30059, "Missing symbol ')' at line 1, column 13"},
      {"the last left parenthesis is reported", "select\n  f((a), (b\n)", 30059,
       "Missing symbol ')' at line 2, column 10"},
      {"surplus right parenthesis", "select a) from t)", 30060,
       "Unexpected symbol ')' found at line 1, column 17"},
      {"unclosed single quote", "select a from t;\nwhere x = 'abc", 30061, "Unterminated string at line 2, column 11"},
      {"unclosed bracket", "select [a b", 30061, "Unterminated string at line 1, column 8"},
      {"unclosed quoted parameter name", "a = :'p", 30061, "Unterminated string at line 1, column 5"},
      {"parentheses before quotes", "(a 'x", 30059, "Missing symbol ')' at line 1, column 1"},
      {"letter in a number", "12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
      {"letter in a number on a later line", "select\r\n  1.5x", 30062,
       "Invalid numeric symbol 'x' at line 2, column 6"},
      {"quote after a number", "1'a'", 30062, "Invalid numeric symbol ''' at line 1, column 2"},
      {"named parameter missing", "a = :nope", 30358, "Value for parameter 'nope' not found", 1},
      {"named parameter without a list", "a = :p", 30358, "Value for parameter 'p' not found", -1},
      {"question mark without a list", "a = ?", 30358, "Value for parameter '' not found", -1},
      {"question mark beyond the list", "a in (?, ?); b = ?", 30358, "Value for parameter 'Param3' not found", 2},
  };
  // A lexer that holds one command at a time checks the whole script first: the same errors.
  for (const bool hold_one : {false, true}) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hold_one ? ", one command held" : ""));
      TORVSQLParams params;
      // Entries are named p0, p1 and so on, so the names used in the rows never match; only their
      // count matters, for ? markers.
      for (int i = 0; i < c.positional; ++i) AddInt(params, "p" + std::to_string(i), i);
      try {
        // The fourth argument makes the lexer hold one command at a time. Construction must throw
        // for every row, so reaching the next line is a failure.
        TORVLexer lex(c.sql, c.positional < 0 ? nullptr : &params, false, hold_one);
        ADD_FAILURE() << "no error for " << c.sql;
      } catch (const EORVException& e) {
        EXPECT_EQ(e.NativeError(), c.code);
        // what() is the message plus " - Native error: " and the code.
        EXPECT_EQ(std::string(e.what()), c.message + " - Native error: " + std::to_string(c.code));
      }
    }
  }
}

// ---- Walking the token stream -------------------------------------------------------------

TEST(TORVLexerNavigation, CommandsAndTokens) {
  TORVLexer lex("select a, b from t; delete from u", nullptr, false);
  TToken tok;
  // Before the first GetNextCommand there is no current command: the number is -1, and
  // GetCurrentToken fails and sets the type to tktNone.
  EXPECT_EQ(lex.CurrentCommandNo, -1);
  EXPECT_FALSE(lex.GetCurrentToken(tok));  // no command yet
  EXPECT_EQ(tok.TokenType, tktNone);

  ASSERT_TRUE(lex.GetNextCommand());
  ASSERT_TRUE(lex.GetCurrentToken(tok));
  EXPECT_TRUE(IsReservedWord(tok, rwSELECT));
  // rwNone accepts any reserved word: the select token passes both rwSELECT and rwNone, but not
  // rwFROM.
  EXPECT_TRUE(IsReservedWord(tok, rwNone));
  EXPECT_FALSE(IsReservedWord(tok, rwFROM));
  // LookNextToken reads the following token without moving the cursor, which stays on 0.
  ASSERT_TRUE(lex.LookNextToken(tok));
  EXPECT_EQ(tok.Text, "a");
  EXPECT_EQ(lex.GetCurrentTokenNo(), 0);
  // Tokens are select 0, a 1, comma 2, b 3, from 4, t 5. The search starts after the current token
  // and stops on the first type in the set, so from select it skips 'a' and stops on the comma at
  // 2.
  ASSERT_TRUE(lex.GetNextSpecifiedToken(tok, {tktReservedWord, tktComma}));
  EXPECT_EQ(tok.TokenType, tktComma);
  EXPECT_EQ(lex.GetCurrentTokenNo(), 2);
  ASSERT_TRUE(lex.GetNextSpecifiedToken(tok, {tktReservedWord}));
  EXPECT_EQ(tok.Text, "from");
  // No parameter follows, so the search runs off the end and leaves the cursor one past the last
  // token: 6 for six tokens.
  EXPECT_FALSE(lex.GetNextSpecifiedToken(tok, {tktParameter}));
  EXPECT_EQ(lex.GetCurrentTokenNo(), 6);  // one past the last token

  // Stepping back and forth by number.
  EXPECT_TRUE(lex.SetCurrentTokenNo(1, tok));
  EXPECT_EQ(tok.Text, "a");
  EXPECT_TRUE(lex.GetNextToken(tok));
  EXPECT_EQ(tok.Text, ",");
  // This form only moves the cursor.
  EXPECT_TRUE(lex.SetCurrentTokenNo(5));
  tok.LineNum = 42;
  // Moving from 5 to 6 passes the end: false, type tktNone and text emptied, but LineNum is left
  // unchanged.
  EXPECT_FALSE(lex.GetNextToken(tok));  // past the end: no token, still one step
  EXPECT_EQ(tok.TokenType, tktNone);
  EXPECT_EQ(tok.Text, "");
  EXPECT_EQ(tok.LineNum, 42);
  EXPECT_EQ(lex.GetCurrentTokenNo(), 6);
  tok.Text = "kept";
  // At the end, GetCurrentToken clears only the type and leaves the text as it was.
  EXPECT_FALSE(lex.GetCurrentToken(tok));
  EXPECT_EQ(tok.TokenType, tktNone);
  EXPECT_EQ(tok.Text, "kept");
  // The count itself is refused as a target, although GetNextToken can reach it.
  EXPECT_FALSE(lex.SetCurrentTokenNo(6));

  // The next command starts with its cursor on its first token.
  ASSERT_TRUE(lex.GetNextCommand());
  ASSERT_TRUE(lex.GetCurrentToken(tok));
  EXPECT_TRUE(IsReservedWord(tok, rwDELETE));
  // After the last command, GetNextCommand keeps returning false and there is no current token.
  EXPECT_FALSE(lex.GetNextCommand());
  EXPECT_FALSE(lex.GetNextCommand());
  EXPECT_FALSE(lex.GetCurrentToken(tok));
}

TEST(TORVLexerNavigation, HandBuiltStreamsKeepParameterValues) {
  TORVSQLParams params;
  AddInt(params, "v", 7);
  auto source = std::make_unique<TORVLexer>("update t set a = 1 where b = :v", &params, false);
  // An empty script gives no commands. AddCommand opens one, and each AddToken appends to the last
  // command and moves the cursor onto the new token.
  TORVLexer built("", nullptr, false);
  EXPECT_EQ(built.NumCommands(), 0);
  built.AddCommand();
  TToken select;
  select.TokenType = tktReservedWord;
  select.ReservedWord = rwSELECT;
  select.Text = "select";
  built.AddToken(select);
  for (const TToken& t : source->Commands[0].Tokens) built.AddToken(t);
  // One select plus the ten tokens of the update (update, t, set, a, =, 1, where, b, =, :v) leaves
  // the cursor on index 10, the last one.
  EXPECT_EQ(built.GetCurrentTokenNo(), 10);
  source.reset();  // the value moves with its token
  const TToken& last = built.Commands[0].Tokens.back();
  ASSERT_EQ(last.TokenType, tktParameter);
  // Still 7 after the source lexer was destroyed, so the appended token holds a value of its own.
  EXPECT_EQ(last.ParamValue->GetDataAsSignedInt32(), 7);
  TToken tok;
  ASSERT_TRUE(built.SetCurrentTokenNo(0, tok));
  EXPECT_TRUE(IsReservedWord(tok, rwSELECT));
}

// ---- Random token lists -------------------------------------------------------------------

// A token of a generated script with what the lexer must make of it.
struct Generated {
  // The exact characters written into the script for this token.
  std::string source;
  TTokenType type;
  // What the lexer's Text must be: e.g. source 'it''s' gives text it's.
  std::string text;
  TReservedWord rw = rwNone;
  // -1 means no parameter; for ? it is the zero-based position in the list.
  int param = -1;  // list entry bound
};

class ScriptGenerator {
 public:
  // A given seed always yields the same scripts, so a failing seed can be rerun.
  explicit ScriptGenerator(uint32_t seed) : rng_(seed) {}

  // A script of 1..4 commands and what each command's tokens must be.
  std::string Make(std::vector<std::vector<Generated>>& commands, std::vector<std::vector<std::pair<int, int>>>& pos) {
    script_.clear();
    line_ = 1;
    col_ = 1;
    positional_ = 0;
    commands.clear();
    pos.clear();
    const int command_count = Pick(1, 4);
    for (int c = 0; c < command_count; ++c) {
      commands.emplace_back();
      pos.emplace_back();
      int depth = 0;
      const int token_count = Pick(1, 25);
      const Generated* prev = nullptr;
      // After the planned tokens, ')' is added until every '(' is closed, so no generated command
      // is left with an open parenthesis.
      for (int k = 0; k < token_count || depth > 0; ++k) {
        Generated g = k < token_count ? Token(depth) : Close();
        if (g.type == tktLeftParenthesis) ++depth;
        if (g.type == tktRightParenthesis) --depth;
        if (prev) Separate(*prev, g);
        // Recorded after the separator is emitted, so the position is the token's first character.
        pos.back().emplace_back(line_, col_);
        Emit(g.source);
        commands.back().push_back(std::move(g));
        // Taken again after each push_back, since the vector may reallocate and move the previous
        // element.
        prev = &commands.back().back();
      }
      // Statement ends, with empty statements and blanks now and then.
      Emit(Pick(0, 1) ? ";" : " ;");
      // " ;\n;" adds two empty statements, which must make no commands; its newline still advances
      // line_ for the next command.
      if (Pick(0, 3) == 0) Emit(" ;\n;");
      if (c + 1 < command_count) Emit(Pick(0, 1) ? "\n" : " ");
    }
    return script_;
  }

  // Both bounds are inclusive: Pick(0, 1) is a coin toss.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  static Generated Close() { return {")", tktRightParenthesis, ")", rwNone, -1}; }

  std::string Word(int min_len, int max_len) {
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const std::string rest = first + "0123456789";
    // The first character is never a digit, so the word lexes as a name and not as a number; the
    // total length is len, counting this character.
    std::string w(1, first[static_cast<size_t>(Pick(0, static_cast<int>(first.size()) - 1))]);
    const int len = Pick(min_len, max_len);
    for (int i = 1; i < len; ++i) w += rest[static_cast<size_t>(Pick(0, static_cast<int>(rest.size()) - 1))];
    return w;
  }

  std::string Digits(int min_len, int max_len) {
    std::string d;
    const int len = Pick(min_len, max_len);
    for (int i = 0; i < len; ++i) d += static_cast<char>('0' + Pick(0, 9));
    return d;
  }

  // Quoted content with the closing character doubled where it occurs.
  void Quoted(char open, char close, Generated& g) {
    // Content can hold line breaks, quotes of every kind and semicolons, so line tracking and
    // statement splitting inside quoted texts are exercised.
    static const std::string chars = "abc XYZ019_-+*/;,.()'\"[]`\n\r\t";
    std::string content;
    const int len = Pick(0, 10);
    for (int i = 0; i < len; ++i) content += chars[static_cast<size_t>(Pick(0, static_cast<int>(chars.size()) - 1))];
    g.text = content;
    g.source = std::string(1, open);
    for (char c : content) {
      g.source += c;
      // Only the closing character is doubled: inside [...] a ']' becomes ']]', while '[' stays
      // single.
      if (c == close) g.source += c;
    }
    g.source += close;
  }

  Generated Token(int depth) {
    Generated g;
    // Seventeen equally likely slots: names and operators take two each, and the positional
    // parameter takes the two default slots 15 and 16.
    switch (Pick(0, 16)) {
      case 0:
      case 1: {  // a name
        // Redrawn until it is not a reserved word, which the lexer would type differently.
        do g.text = Word(1, 9);
        while (FindReservedWordIndex(g.text) >= 0);
        g.source = g.text;
        g.type = tktString;
        break;
      }
      case 2: {  // a reserved word in mixed case (END-EXEC never lexes as one word)
        int index = 0;
        // Picks start at 1, so the word at index 0 is never generated as a reserved word.
        do index = Pick(1, ORVMaxSQLReservedWords);
        while (index == rwEND_EXEC);
        std::string w(ORVSQLReservedWords[static_cast<size_t>(index)]);
        for (char& c : w)
          if (Pick(0, 1) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        g.source = g.text = w;
        g.type = tktReservedWord;
        // The word's index in ORVSQLReservedWords is used directly as the TReservedWord value.
        g.rw = static_cast<TReservedWord>(index);
        break;
      }
      case 3:
        Quoted('\'', '\'', g);
        g.type = tktQuotedString;
        break;
      case 4:
        Quoted('"', '"', g);
        g.type = tktQuotedString;
        break;
      case 5:
        Quoted('[', ']', g);
        g.type = tktBracketedString;
        break;
      case 6: {  // backquoted, with backslash escapes
        g.type = tktString;
        g.text = Word(1, 6);
        g.source = "`" + g.text;
        if (Pick(0, 1)) {
          // Two backslashes then x in the script give one backslash then x in the text: a doubled
          // backslash stands for one.
          g.source += "\\\\x";
          g.text += "\\x";
        }
        if (Pick(0, 1)) {
          // A doubled backquote stands for one backquote in the name; no backslash precedes it,
          // since an escaped backquote would end the name.
          g.source += "``";
          g.text += "`";
        }
        g.source += "`";
        break;
      }
      case 7:
        g.source = g.text = Digits(1, 6);
        g.type = tktInt;
        break;
      case 8: {
        const std::string a = Digits(1, 3), b = Digits(1, 3);
        // With a = "12" and b = "5": 12.5, .5, 12., 12e5 or 12.5E-7 style; digits come after an
        // exponent only in the last shape.
        switch (Pick(0, 4)) {
          case 0: g.text = a + "." + b; break;
          case 1: g.text = "." + b; break;
          case 2: g.text = a + "."; break;
          case 3: g.text = a + (Pick(0, 1) ? "e" : "E") + b; break;
          default: g.text = a + "." + b + "E" + (Pick(0, 1) ? "-" : "+") + Digits(1, 2); break;
        }
        g.source = g.text;
        g.type = tktFloat;
        break;
      }
      case 9:
      case 10: {
        // Every separator between two of these emits white space or a comment, so '<' next to '>'
        // never runs together into '<>'.
        static const char* ops[] = {"+", "-", "*", "/", "=", "<", ">", "<=", "<>", ">=", "|", "||", "!"};
        g.source = g.text = ops[Pick(0, 12)];
        g.type = tktString;
        break;
      }
      case 11:
        g = {"(", tktLeftParenthesis, "(", rwNone, -1};
        break;
      case 12:
        // Inside parentheses a comma slot yields ')' instead, so nesting can also close before the
        // planned token count ends.
        if (depth > 0) return Close();
        g = {",", tktComma, ",", rwNone, -1};
        break;
      case 13:
        g = {".", tktDot, ".", rwNone, -1};
        break;
      case 14: {  // a named parameter, plain or quoted, in any case
        g.param = Pick(0, kParams - 1);
        g.text = "p" + std::to_string(g.param);
        // The list's names are lowercase, so an upper-case P checks that binding ignores case
        // while the text keeps the script's spelling.
        if (Pick(0, 1)) g.text[0] = 'P';
        g.type = tktParameter;
        switch (Pick(0, 3)) {
          case 0: g.source = ":'" + g.text + "'"; break;
          case 1: g.source = ":\"" + g.text + "\""; break;
          case 2: g.source = ":[" + g.text + "]"; break;
          default: g.source = ":" + g.text; break;
        }
        break;
      }
      default:  // positional
        // Once all kParams entries are taken by ?, a comma is produced instead, so positional
        // binding never goes past the list. positional_ is reset only in Make, so the count runs
        // across commands.
        if (positional_ >= kParams) return {",", tktComma, ",", rwNone, -1};
        g.param = positional_++;
        // Named after the increment, so the first ? reads Param1 and is bound to entry 0.
        g.text = "Param" + std::to_string(positional_);
        g.source = "?";
        g.type = tktParameter;
        break;
    }
    return g;
  }

  // White space or a comment between two tokens; nothing at all where the second token
  // starts a new one anyway.
  void Separate(const Generated& prev, const Generated& next) {
    // Parentheses and commas end a token on their own, so only next to them may the separator be
    // left out.
    const bool glue = prev.type == tktLeftParenthesis || prev.type == tktRightParenthesis ||
                      prev.type == tktComma || next.type == tktLeftParenthesis ||
                      next.type == tktRightParenthesis || next.type == tktComma;
    // A token ending in '-' gets a blank before any comment, so its minus and the comment's
    // opening characters are not read together.
    const bool ends_in_minus = !prev.source.empty() && prev.source.back() == '-';
    switch (Pick(0, 9)) {
      // Two names, numbers or operators with nothing between them would lex as one token, so every
      // case except this one always emits something.
      case 0: if (glue) return; Emit(" "); break;
      case 1: Emit("\t"); break;
      case 2: Emit("\n  "); break;
      case 3: Emit("\r\n"); break;
      case 4: Emit(ends_in_minus ? " /* c */" : "/* c */"); break;
      case 5: Emit(ends_in_minus ? " /*\nx\r\n*/ " : "/*\nx\r\n*/ "); break;
      case 6: Emit(ends_in_minus ? " -- note\n" : "-- note\n"); break;
      case 7: Emit(ends_in_minus ? " --\r\n   " : "--\r\n   "); break;
      default: Emit(" "); break;
    }
  }

  // CR is written but not counted as a column and LF starts a new line at column 1, matching the
  // lexer's counting, where CR LF is a single break.
  void Emit(const std::string& s) {
    for (char c : s) {
      script_ += c;
      if (c == '\n') {
        ++line_;
        col_ = 1;
      } else if (c != '\r') {
        ++col_;
      }
    }
  }

 public:
  // Both the named-parameter index range and the limit on ? markers; the tests fill the list with
  // exactly this many entries.
  static constexpr int kParams = 40;

 private:
  std::mt19937 rng_;
  std::string script_;
  int line_ = 1, col_ = 1;
  int positional_ = 0;
};

TEST(TORVLexerRandom, TokenListsSurviveTextAndBack) {
  TORVSQLParams params;
  // Entries p0 to p39 hold 1000 + i, so a bound value shows which entry was taken.
  for (int i = 0; i < ScriptGenerator::kParams; ++i) AddInt(params, "p" + std::to_string(i), 1000 + i);
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    ScriptGenerator gen(seed);
    std::vector<std::vector<Generated>> expected;
    std::vector<std::vector<std::pair<int, int>>> positions;
    const std::string script = gen.Make(expected, positions);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + script);
    TORVLexer lex(script, &params, false);
    ASSERT_EQ(lex.NumCommands(), static_cast<int32_t>(expected.size()));
    for (size_t c = 0; c < expected.size(); ++c) {
      const auto& tokens = lex.Commands[c].Tokens;
      std::string wanted;
      for (const Generated& g : expected[c]) wanted += g.source + "\n";
      // On a count mismatch, the lexer's own dump and the generated sources are printed side by
      // side.
      ASSERT_EQ(tokens.size(), expected[c].size()) << "command " << c << "\n" << lex.Test(false, false) << "\nwanted:\n" << wanted;
      for (size_t k = 0; k < tokens.size(); ++k) {
        const TToken& t = tokens[k];
        const Generated& g = expected[c][k];
        SCOPED_TRACE("token " + std::to_string(k) + " " + g.source);
        EXPECT_EQ(t.TokenType, g.type);
        EXPECT_EQ(t.Text, g.text);
        EXPECT_EQ(t.ReservedWord, g.rw);
        EXPECT_EQ(t.LineNum, positions[c][k].first);
        EXPECT_EQ(t.ColumnNum, positions[c][k].second);
        if (g.param >= 0) {
          ASSERT_NE(t.ParamValue, nullptr);
          EXPECT_EQ(t.ParamValue->GetDataAsSignedInt32(), 1000 + g.param);
        } else {
          EXPECT_EQ(t.ParamValue, nullptr);
        }
      }
    }
  }
}

// A lexer that holds one command at a time gives each command, when it becomes current, with
// the tokens, positions and parameter values the generated script was made of, and keeps no
// other command; a second run of the same text starts again at the first command.
TEST(TORVLexerRandom, OneCommandHeldAtATimeGivesEveryCommand) {
  TORVSQLParams params;
  for (int i = 0; i < ScriptGenerator::kParams; ++i) AddInt(params, "p" + std::to_string(i), 1000 + i);
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    ScriptGenerator gen(seed);
    std::vector<std::vector<Generated>> expected;
    std::vector<std::vector<std::pair<int, int>>> positions;
    const std::string script = gen.Make(expected, positions);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + script);
    // The fourth argument true makes the lexer hold one command at a time.
    TORVLexer lex(script, &params, false, true);
    lex.KeepScannedTokens();
    // The full count is known at once, even though only one command is held.
    ASSERT_EQ(lex.NumCommands(), static_cast<int32_t>(expected.size()));
    for (int run = 0; run < 2; ++run) {
      // For the second run the same list is bound again, and walking starts over at the first
      // command.
      if (run == 1) lex.Rebind(&params, true);
      for (size_t c = 0; c < expected.size(); ++c) {
        SCOPED_TRACE("run " + std::to_string(run) + ", command " + std::to_string(c));
        ASSERT_TRUE(lex.GetNextCommand());
        ASSERT_EQ(lex.CurrentCommandNo, static_cast<int32_t>(c));
        // At most one command is stored, and the previous one is gone once the next becomes
        // current.
        ASSERT_LE(lex.Commands.size(), 1u);
        if (c > 0) EXPECT_EQ(lex.Command(static_cast<int32_t>(c) - 1), nullptr);
        const TSQLCommand* command = lex.Command(static_cast<int32_t>(c));
        ASSERT_NE(command, nullptr);
        ASSERT_EQ(command->Tokens.size(), expected[c].size());
        for (size_t k = 0; k < expected[c].size(); ++k) {
          const TToken& t = command->Tokens[k];
          const Generated& g = expected[c][k];
          SCOPED_TRACE("token " + std::to_string(k) + " " + g.source);
          EXPECT_EQ(t.TokenType, g.type);
          EXPECT_EQ(t.Text, g.text);
          EXPECT_EQ(t.ReservedWord, g.rw);
          EXPECT_EQ(t.LineNum, positions[c][k].first);
          EXPECT_EQ(t.ColumnNum, positions[c][k].second);
          if (g.param >= 0) {
            ASSERT_NE(t.ParamValue, nullptr);
            EXPECT_EQ(t.ParamValue->GetDataAsSignedInt32(), 1000 + g.param);
          } else {
            EXPECT_EQ(t.ParamValue, nullptr);
          }
        }
        // The token cursor walks the held command.
        TToken token;
        ASSERT_TRUE(lex.GetCurrentToken(token));
        EXPECT_EQ(token.Text, expected[c][0].text);
      }
      EXPECT_FALSE(lex.GetNextCommand());
    }
  }
}

// The token list of every command of a script (text, type, word, position and value), one
// command a line: the same for a lexer that holds every command and one that holds one.
std::string LexedCommandList(TORVLexer& lex, bool HoldsOne) {
  std::string out;
  // One entry per token: text/type/word/line:column, followed by =value for parameters, where a
  // null value prints as "null".
  const auto add = [&out](const TSQLCommand& c) {
    for (const TToken& t : c.Tokens) {
      out += t.Text + "/" + std::to_string(t.TokenType) + "/" + std::to_string(t.ReservedWord) + "/" +
             std::to_string(t.LineNum) + ":" + std::to_string(t.ColumnNum);
      if (t.ParamValue) out += "=" + (t.ParamValue->IsNull() ? std::string("null") : t.ParamValue->GetDataAsAnsiString());
      out += " ";
    }
    out += "\n";
  };
  if (!HoldsOne) {
    for (const TSQLCommand& c : lex.Commands) add(c);
    return out;
  }
  // Walking consumes the command cursor, so in held mode this list can be built only once per
  // lexer.
  while (lex.GetNextCommand()) {
    const TSQLCommand* c = lex.Command(lex.CurrentCommandNo);
    // A command that is not held ends the list with a marker, so the comparison fails and names
    // its number.
    if (!c) return out + "<command " + std::to_string(lex.CurrentCommandNo) + " not held>";
    add(*c);
  }
  return out;
}

// Arbitrary scripts of several commands give the same commands, or the same error, whether the
// lexer holds every command or one at a time.
TEST(TORVLexerRandom, ArbitraryScriptsGiveTheSameCommandsWhenOneIsHeld) {
  // The semicolon appears three times so that scripts often split into several commands and empty
  // statements.
  static const std::string alphabet = "ab1E.e:?;;;,()'\"[]` \n-/*";
  TORVSQLParams params;
  AddInt(params, "a", 1);
  AddInt(params, "b", 2);
  std::mt19937 rng(7);
  for (int k = 0; k < 5000; ++k) {
    std::string script;
    const int len = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < len; ++i)
      script += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    SCOPED_TRACE(script);
    // Odd runs bind through the two-entry list, even runs have none, so parameter errors come up
    // as well.
    TORVSQLParams* list = k % 2 ? &params : nullptr;
    std::string all, held;
    try {
      TORVLexer lex(script, list, false);
      all = std::to_string(lex.NumCommands()) + "\n" + LexedCommandList(lex, false);
    } catch (const EORVException& e) {
      // An error is compared as its what() text, so both lexers must fail with the same code and
      // position.
      all = e.what();
    }
    try {
      TORVLexer lex(script, list, false, true);
      held = std::to_string(lex.NumCommands()) + "\n" + LexedCommandList(lex, true);
    } catch (const EORVException& e) {
      held = e.what();
    }
    ASSERT_EQ(held, all);
  }
}

// Arbitrary bytes either lex or fail with an engine error; never anything else (the suite
// runs under the address sanitizer, which catches a read past the text).
TEST(TORVLexerRandom, ArbitraryBytesLexOrFailCleanly) {
  // Besides SQL punctuation, the alphabet holds two bytes above 0x7F.
  static const std::string alphabet = "ab1E.e+-*/=<>|!:?;,()[]`'\"\\ \t\r\n_\xB5\xE9";
  TORVSQLParams params;
  AddInt(params, "a", 1);
  AddInt(params, "b", 2);
  std::mt19937 rng(99);
  int lexed = 0;
  for (int k = 0; k < 20000; ++k) {
    std::string script;
    const int len = std::uniform_int_distribution<int>(0, 24)(rng);
    for (int i = 0; i < len; ++i) {
      // About one character in 41 is a zero byte, so embedded NULs reach the scanner.
      script += std::uniform_int_distribution<int>(0, 40)(rng) == 0
                    ? '\0'
                    : alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    }
    try {
      // Every fifth script switches parameter markers off, and odd ones bind through the list.
      TORVLexer lex(script, k % 2 ? &params : nullptr, k % 5 == 0);
      for (const TSQLCommand& c : lex.Commands) {
        // Every stored command has at least one token, and every position is 1-based.
        ASSERT_FALSE(c.Tokens.empty());
        for (const TToken& t : c.Tokens) {
          ASSERT_GE(t.LineNum, 1);
          ASSERT_GE(t.ColumnNum, 1);
          // A value is present exactly on parameter tokens, never on others.
          ASSERT_EQ(t.TokenType == tktParameter, t.ParamValue != nullptr);
        }
      }
      ++lexed;
    } catch (const EORVException& e) {
      const int32_t code = e.NativeError();
      // These are the codes the error table pairs with a missing ')', a surplus ')', an
      // unterminated string, a bad numeric symbol and a missing parameter value.
      ASSERT_TRUE(code == 30059 || code == 30060 || code == 30061 || code == 30062 || code == 30358) << code;
    }
  }
  // At least 1000 of the 20000 scripts must lex, so the run does not pass on errors alone.
  EXPECT_GT(lexed, 1000);
}

}  // namespace
}  // namespace orv
