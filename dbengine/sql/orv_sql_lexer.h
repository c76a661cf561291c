#pragma once
// The SQL lexer: one pass over a script turns it into commands (split at semicolons), each a
// list of tokens with their type, text, reserved word, bound parameter value and position.
// The statement processor, the statements and the expression parser read SQL only through
// it, so every lexical error is raised here, while the lexer is being built, with the line
// and column of its cause.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_variant.h"
#include "platform/data/enum_set.h"

namespace orv {

enum TTokenType : uint8_t {
  tktNone,              // no token: a command has no further token
  tktString,            // a name, an operator or other unquoted text; also a backquoted name
  tktQuotedString,      // text in single or double quotes, quotes removed
  tktBracketedString,   // text in square brackets, brackets removed
  tktInt,               // a number without point or exponent
  tktFloat,             // a number with a point or an exponent
  tktReservedWord,      // a word of the reserved-word list
  tktParameter,         // a bound parameter
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot,
};

// The names of the token types, for the diagnostic dump.
extern const std::array<std::string_view, 12> EORVTokenType;

// A set of token types.
using TTokenTypes = platform::data::EnumSet<TTokenType>;

// A parameter of a script: a value with a name. Named parameters (":name") bind by name,
// positional ones ("?") by their order in the whole script.
class TORVSQLParam : public TORVVariant {
 public:
  TORVSQLParam() : TORVVariant(bftUnknown) {}
  std::string Name;
  // The kind of value the caller put here last (its own type code; -1: none), so that a new
  // value of the same kind may reuse the entry's type and buffer.
  int32_t SourceKind = -1;
};

// The parameter list the query component fills before it runs a script. Owns its entries.
class TORVSQLParams {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FParamList.size()); }
  // An index outside 0..GetCount()-1 raises std::out_of_range (a caller's mistake).
  TORVSQLParam* GetValue(int32_t Index) const;
  // Replaces (and frees) the entry at Index.
  void SetValue(int32_t Index, std::unique_ptr<TORVSQLParam> Value);
  // Appends a new NULL parameter of unknown type with an empty name.
  TORVSQLParam* AddCreated();
  void Clear() { FParamList.clear(); }
  // Frees the entries from Count on.
  void Truncate(int32_t Count) {
    if (Count >= 0 && Count < GetCount()) FParamList.resize(static_cast<size_t>(Count));
  }
  // The first parameter whose name equals Name without regard to case; nullptr when none.
  TORVSQLParam* GetParamByName(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TORVSQLParam>> FParamList;
};

// The value a parameter token carries: the parameter's value copied when the script was lexed,
// and copied again (Rebind) before each further run of a prepared statement, so that whatever
// reads the token or a constant taken from it sees the run's value. SteersParse records that a
// parse read the value itself (a table name, a TOP count, a LIKE pattern turned into a prefix
// comparison) rather than only its type: a parsed statement is then valid for that value alone.
class TORVSQLBoundValue : public TORVVariant {
 public:
  TORVSQLBoundValue() : TORVVariant(bftUnknown) {}
  bool SteersParse = false;
};

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  // Without quotes; without the colon of a named parameter; "Param<n>" for the n-th "?".
  std::string Text;
  // Set only for tktParameter: a copy of the parameter's value taken when the script was
  // lexed. Shared, because statements move tokens with their values into token streams of
  // their own (an UPDATE builds its row-finding SELECT that way).
  std::shared_ptr<TORVSQLBoundValue> ParamValue;
  // 1-based position of the token's first character (the opening quote, or the colon).
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

// What is known of a nested SELECT of a command once it was parsed: where it ends, whether it
// reads the enclosing query, and its first column. A nested SELECT is parsed again at every
// run and at every question about it; with these facts the parse of an enclosing statement
// steps over it instead of parsing it (and everything nested in it) again.
struct TSubqueryFacts {
  int32_t NumTokens = 0;  // the command's token count when recorded: a changed stream voids them
  std::string StartText;  // the first token's text, checked likewise
  int32_t EndTokenNo = -1;
  bool Correlated = false;
  bool HasType = false;
  TORVAdvancedFieldType Type = aftUnknown;
  bool CountOfDays = false;  // with the type: the first column is a count of days
  bool HasSize = false;
  int32_t Size = 0;
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentTokenNo = 0;
  // By the token number where the nested SELECT starts.
  std::map<int32_t, TSubqueryFacts> SubqueryFacts;
  int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
};

class TORVLexer {
 public:
  // Scans the whole script. SQLParams is borrowed and may be nullptr; with NoParams colons
  // and question marks never make parameters (default-value expressions). Raises
  // EORVException 30059 to 30062 and 30358 (see the .cpp).
  //
  // With HoldOneCommand the scan still checks the whole script (every error above is raised
  // here, before a statement runs), but of a script of several commands it keeps only the
  // tokens of the first: GetNextCommand scans each further command from the text when it
  // becomes current and drops the one before. Commands then holds the current command alone
  // (see Command), and the parameter bindings are those of the current command.
  TORVLexer(std::string SQLScript, TORVSQLParams* SQLParams, bool NoParams, bool HoldOneCommand = false);
  ~TORVLexer();
  TORVLexer(const TORVLexer&) = delete;
  TORVLexer& operator=(const TORVLexer&) = delete;

  const std::string& SQL() const { return FSQL; }
  int32_t NumCommands() const { return FStream ? FNumCommands : static_cast<int32_t>(Commands.size()); }
  // The command numbered CommandNo (0-based) when its tokens are held; nullptr otherwise.
  TSQLCommand* Command(int32_t CommandNo);
  const TSQLCommand* Command(int32_t CommandNo) const;
  // True when the lexer holds the current command's tokens only (see HoldOneCommand).
  bool HoldsOneCommand() const { return FStream != nullptr; }

  // Moves to the next command; true while there is one.
  bool GetNextCommand();
  // The current token of the current command. Past the end (or without a current command)
  // the type becomes tktNone, the rest of Token stays, and the result is false.
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one, without moving. None: type tktNone, empty text, line
  // and column unchanged, false.
  bool LookNextToken(TToken& Token) const;
  // LookNextToken, then one step forward whether or not there was a token.
  bool GetNextToken(TToken& Token);
  // -1 without a current command.
  int32_t GetCurrentTokenNo() const;
  bool SetCurrentTokenNo(int32_t TokenNo, TToken& Token);
  // True when TokenNo is below the command's token count.
  bool SetCurrentTokenNo(int32_t TokenNo);
  // Steps forward until the current token's type is one of TokenTypes (true) or the
  // command ends (false).
  bool GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes);

  // Build a token stream by hand: AddCommand appends an empty command and makes it current,
  // AddToken appends a copy of Token to the current command (starting one when there is
  // none) and makes it the current token.
  void AddCommand();
  void AddToken(const TToken& Token);

  // Diagnostic dump: the command count, then per command its number and its tokens (with
  // type, reserved word, line and column when bShowDetails). CR LF line ends. bGenerate is
  // kept for callers and has no effect.
  std::string Test(bool bGenerate, bool bShowDetails) const;

  // ---- Running a lexed script again ----
  // Copies the parameters' values from SQLParams into the tokens again, by the same rules as
  // the scan (by name, or by position in the whole script; a missing one: 30358). With
  // RestoreTokens the commands become again what the scan made of the script (a statement may
  // rewrite its tokens while it parses: DELETE turns its head into SELECT *), positioned before
  // the first command, and the facts learnt about nested SELECTs are forgotten: they may
  // depend on values and on tables that have changed since.
  void Rebind(TORVSQLParams* SQLParams, bool RestoreTokens);
  // Keeps a copy of the scanned commands for Rebind; a lexer that will run again calls it
  // before its first parse. A script of more than kKeptScanTokens tokens, or one whose lexer
  // holds one command at a time, keeps none: Rebind scans its text again.
  void KeepScannedTokens();
  static constexpr size_t kKeptScanTokens = 4096;
  // True when a parse of the script with SQLParams would take every decision a parse with the
  // bound values took: every parameter has the same type and the same NULL state, and every
  // parameter whose value steered the parse has the same value. A missing parameter: false.
  bool SameParseAs(const TORVSQLParams* SQLParams) const;
  // Forgets which values steered the parse (before a new parse of the same tokens).
  void ClearParseMarks();
  int32_t NumBoundParams() const { return static_cast<int32_t>(FBindings.size()); }

  // Every command of the script; with HoldOneCommand only the current one (numbered
  // HeldCommandNo).
  std::vector<TSQLCommand> Commands;
  int32_t CurrentCommandNo = -1;

  // One parameter token of the scan: its value and where the value comes from.
  struct TBinding {
    std::shared_ptr<TORVSQLBoundValue> Value;
    std::string Name;         // a named parameter (":name")
    int32_t Position = -1;    // a positional one ("?"): its index in the parameter list
  };

 private:
  class TScanState;
  TSQLCommand* Current();
  const TSQLCommand* Current() const;
  // The check of the whole script for a lexer that holds one command: its first command goes
  // to Commands and FBindings, and the scan after it to FStream; a script of one command ends
  // up as a lexer that holds every command.
  void ScanHoldingOneCommand(TORVSQLParams* SQLParams);

  std::string FSQL;
  TORVSQLParams* FSQLParams;
  bool FNoParams;
  std::vector<TBinding> FBindings;
  // The commands as the scan made them.
  std::vector<TSQLCommand> FScanned;
  bool FRescanToRestore = false;
  // Set while the lexer holds one command: the scan of the rest of the script.
  std::unique_ptr<TScanState> FStream;
  int32_t FNumCommands = 0;
  int32_t FHeldCommandNo = -1;
};

// The value a binding takes from Params; nullptr when the list has none for it.
const TORVVariant* FindBindingSource(const TORVLexer::TBinding& Binding, const TORVSQLParams* Params);

// The reserved word of a token text (compared without regard to ASCII case) as its index
// in ORVSQLReservedWords, -1 when it is none.
int32_t FindReservedWordIndex(std::string_view s);
// True when Token is a reserved word and either the one asked for or rwNone is asked for
// (rwNone: any reserved word).
bool IsReservedWord(const TToken& Token, TReservedWord ReservedWord);

}  // namespace orv
