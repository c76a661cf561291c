// SQL scripts run for real on MEMORY: each input starts an engine, makes two small tables with
// rows (integers of several widths, an AUTOINC key, texts, a float, dates and times, a
// BOOLEAN, a CURRENCY, a memo; plain, unique and descending indexes), and runs the script
// statement by statement through the statement processor, reading every row a query gives. A
// statement with parameters is also prepared (in the query component; with "?" in a processor)
// and run kRounds times, once after each later statement of the script, with the parameters
// bound anew: values of one set of types, of other types, the same values again, NULLs, and
// the first values once more. A kept parse or plan must notice a change of type, and of its
// tables made by the statements in between.
//
// An error the dialect raises by design (sql_answers.h) is an answer like any other; a crash, a
// sanitizer report, a leak or any other exception is a finding. The work per input is bounded by counts, never by
// time: at most kMaxStatements runs, a statement is run only while the rows it could combine
// (the rows of all tables to the power of the table names it mentions) times its length stay
// within kMaxWork, it mentions at most kMaxTableRefs table names and it declares no text type
// larger than kMaxDeclaredSize, and the script
// stops once the tables hold more than kMaxRows rows.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_lexer.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/storage/orv_except.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sql_answers.h"
#include "platform/base/clock.h"
#include "platform/base/datetime.h"
#include "platform/base/number_parse.h"
#include "platform/data/database_error.h"
#include "platform/data/params.h"

namespace {

using namespace orv;

constexpr int kMaxStatements = 32;     // statement runs per input, prepared runs included
constexpr int64_t kMaxRows = 256;      // rows in all tables together before the script stops
constexpr double kMaxWork = 1 << 18;   // row combinations times tokens a statement may reach
constexpr int kMaxTableRefs = 12;      // table names a statement mentions: each join and nested
                                       // query widens a plan, at a cost that grows faster than
                                       // its width even over empty tables
constexpr int kMaxParams = 16;         // parameters a prepared statement binds
constexpr int64_t kMaxDeclaredSize = 1 << 16;  // bytes of a declared text type (VARCHAR(n)): the
                                               // engine takes up to 1 GB a value, by design
constexpr int kRounds = 5;             // runs of a prepared statement

// The tables every input starts from.
const char* const kSchema[] = {
    "CREATE TABLE T (ID AUTOINC, N INTEGER, S VARCHAR(10), F DOUBLE, D DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, "
    "L LARGEINT, W WIDEVARCHAR(6), M MEMO, PRIMARY KEY (ID))",
    "CREATE INDEX T_N ON T (N)",
    "CREATE INDEX T_S ON T (S DESC)",
    "CREATE TABLE U (K SMALLINT, TID INTEGER, NAME CHAR(8), C CURRENCY, H SHORTINT, Y BYTE)",
    "CREATE INDEX U_TID ON U (TID DESC, NAME)",
    "CREATE UNIQUE INDEX U_K ON U (K)",
    "INSERT INTO T (N, S, F, D, TM, TS, B, L, W, M) VALUES "
    "(1, 'plate', 2.5, DATE '2024-03-01', TIME '13:05:09', TIMESTAMP '2024-03-01 13:05:09', TRUE, 9007199254740993, "
    "'mask', 'a memo'), "
    "(-7, 'Mask', -0.125, DATE '1899-12-30', TIME '00:00:01', TIMESTAMP '1850-06-15 23:59:59', FALSE, "
    "-9223372036854775807, 'x', NULL), "
    "(2147483647, 'film%_', 1e300, DATE '0001-01-01', NULL, NULL, NULL, 0, NULL, 'another'), "
    "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO U VALUES (1, 1, 'one', 1.25, -128, 255), (-32768, 2, 'two', -0.5, 127, 0), "
    "(300, NULL, NULL, NULL, NULL, NULL)",
};

// One engine with the MEMORY and TEMP sessions the statements use, for one input.
struct Engine {
  platform::ManualClock clock{45352.5};  // waits take no time; NOW is fixed
  platform::ScopedClock scoped_clock{clock};
  TORVEngine engine;
  TORVScopedExpressionEngine expressions;
  std::unique_ptr<TORVLocalSession> memory, temp;
  std::unique_ptr<TORVSessionSQLQuery> query;

  Engine() {
    engine.Startup();
    memory = ConnectBuiltinDatabase(engine.DBDataList(), "MEMORY");
    temp = ConnectBuiltinDatabase(engine.DBDataList(), "TEMP");
    query = std::make_unique<TORVSessionSQLQuery>(memory.get(), temp.get());
  }
  ~Engine() {
    query.reset();
    memory.reset();
    temp.reset();
    engine.Shutdown();
  }
};

// Reads every row and column of a result as a value and as text.
void ReadAll(TORVAODataset& ds) {
  TORVVariant v;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int32_t i = 0; i < ds.FieldCount(false); ++i) {
      ds.GetFieldValue(v, i, false);
      if (!v.IsNull() && (v.IsStringDataType() || v.IsWideStringDataType())) v.GetDataAsAnsiString();
    }
  }
}

void ReadAll(platform::data::TDataSet& ds) {
  for (ds.First(); !ds.Eof(); ds.Next())
    for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields()[i]->AsString();
}

// The script cut at its semicolons, with quotes, brackets, backquotes and comments as the lexer
// reads them, so that a semicolon inside them does not cut.
std::vector<std::string> SplitStatements(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  const auto flush = [&] {
    if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == ';') {
      flush();
      continue;
    }
    if (c == '-' && next == '-') {
      while (i < s.size() && s[i] != '\n') cur += s[i++];
      if (i < s.size()) cur += s[i];
      continue;
    }
    if (c == '/' && next == '*') {
      cur += "/*";
      i += 2;
      while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) cur += s[i++];
      if (i < s.size()) {
        cur += "*/";
        ++i;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '[' || c == '`') {
      const char closing = c == '[' ? ']' : c;
      cur += s[i++];
      while (i < s.size()) {
        if (c == '`' && s[i] == '\\' && i + 1 < s.size()) {
          cur += s[i++];
          cur += s[i++];
          continue;
        }
        cur += s[i];
        if (s[i] == closing) {
          if (i + 1 < s.size() && s[i + 1] == closing) {
            cur += s[++i];
            ++i;
            continue;
          }
          break;
        }
        ++i;
      }
      continue;
    }
    cur += c;
  }
  flush();
  return out;
}

// What a statement may reach: its token count, how many of its tokens could name a table, and
// whether it names a database file that exists (a statement may open any file as a database:
// the fuzzer must not touch files it finds in the working folder).
struct Reach {
  int32_t tokens = 0;
  int32_t table_refs = 0;
  bool names_existing_file = false;
  bool declares_large_size = false;  // a column or CAST type over kMaxDeclaredSize
};

Reach Measure(const std::string& sql, const std::vector<std::string>& tables) {
  Reach r;
  try {
    TORVLexer lexer(sql, nullptr, true);
    for (const TSQLCommand& command : lexer.Commands) {
      const std::vector<TToken>& tokens = command.Tokens;
      for (size_t i = 0; i < tokens.size(); ++i) {
        const TToken& t = tokens[i];
        const TTokenType before = i > 0 ? tokens[i - 1].TokenType : tktNone;
        const TTokenType after = i + 1 < tokens.size() ? tokens[i + 1].TokenType : tktNone;
        ++r.tokens;
        if (t.TokenType == tktInt && before == tktLeftParenthesis && i >= 2 &&
            GetFieldType(tokens[i - 2].Text) != aftUnknown &&
            (t.Text.size() > 9 || std::stoll(t.Text) > kMaxDeclaredSize))
          r.declares_large_size = true;
        std::error_code ec;
        if (after == tktDot && !t.Text.empty() && std::filesystem::exists(t.Text, ec)) r.names_existing_file = true;
        // A qualifier (T.ID) or a name after one is no table of its own.
        if (before == tktDot || after == tktDot) continue;
        if (t.TokenType != tktString && t.TokenType != tktQuotedString && t.TokenType != tktBracketedString &&
            t.TokenType != tktReservedWord)
          continue;
        for (const std::string& name : tables)
          if (t.Text.size() == name.size() && strncasecmp(t.Text.c_str(), name.c_str(), name.size()) == 0) {
            ++r.table_refs;
            break;
          }
        // A parameter may stand for a table name; counted where one could stand.
        if (t.Text.size() > 1 && t.Text[0] == ':' && i > 0 &&
            (IsReservedWord(tokens[i - 1], rwFROM) || IsReservedWord(tokens[i - 1], rwJOIN) ||
             IsReservedWord(tokens[i - 1], rwUPDATE) || IsReservedWord(tokens[i - 1], rwINTO) ||
             IsReservedWord(tokens[i - 1], rwTABLE) || before == tktComma))
          ++r.table_refs;
      }
    }
  } catch (const EORVException&) {
    // The processor reports it; lexing alone does little work.
  }
  return r;
}

// QUIRVEL_SQL_RUN_TRACE=1 prints each answer on stderr, to see what a seed reaches.
const bool kTrace = [] {
  const char* t = std::getenv("QUIRVEL_SQL_RUN_TRACE");
  return t && *t == '1';
}();

// Runs Body; true when it ended normally. An error the dialect raises by design (sql_answers.h)
// ends it and gives false; any other exception goes on to the fuzzer as a finding.
template <class F>
bool Answer(F&& Body) {
  std::string text;
  const char* error = fuzz::DialectAnswer(Body, text);
  if (kTrace) std::fprintf(stderr, "  -> %s %s\n", error ? error : "ok", text.c_str());
  return !error;
}

class Runner {
 public:
  explicit Runner(Engine& e) : e_(e) {}

  // False when the statement was not run because the work it could reach is over the bounds;
  // the script ends there.
  bool Admit(const std::string& sql) {
    if (runs_ >= kMaxStatements) return false;
    std::vector<std::string> tables;
    int64_t rows = 0;
    try {
      e_.memory->GetTablesList(tables);
      for (const std::string& name : tables) {
        TORVAODataset ds(e_.memory.get(), e_.temp.get());
        ds.Open(name, true);
        rows += ds.RecordCount();
      }
    } catch (const EORVException&) {
      return false;
    } catch (const platform::data::EDatabaseError&) {
      return false;
    }
    if (rows > kMaxRows) return false;
    const Reach r = Measure(sql, tables);
    if (r.names_existing_file || r.declares_large_size || r.table_refs > kMaxTableRefs) return false;
    const double combos = std::pow(static_cast<double>(rows + 1), r.table_refs);
    return combos * (r.tokens + 1) <= kMaxWork;
  }

  // One statement through a processor of its own, as the tools and tests run them.
  bool Statement(const std::string& sql) {
    if (kTrace) std::fprintf(stderr, "statement: %s\n", sql.c_str());
    if (!Admit(sql)) {
      if (kTrace) std::fprintf(stderr, "  -> over the bounds: the script ends\n");
      return false;
    }
    ++runs_;
    TORVLocalSQLProcessor processor(e_.query.get());
    Answer([&] {
      processor.PrepareStatement(sql);
      if (processor.OpenQuery()) {
        if (TORVAODataset* ds = processor.GetResultDataset()) ReadAll(*ds);
        processor.ReleaseTables();
      }
    });
    return true;
  }

  // Prepares a statement with parameters and runs it the first time. It stays prepared, and
  // each later statement of the script is followed by its next run (Step), so that the
  // statements between two runs may change its tables, their columns and rows.
  bool Prepare(const std::string& sql, uint32_t seed) {
    if (live_.size() >= kMaxLive) return true;
    auto s = std::make_unique<Live>();
    s->sql = sql;
    s->first = seed;
    s->other = seed * 2654435761u + 0x9e3779b9u;
    s->rows = ProducesRows(sql);
    // Named parameters through the query component; "?" (which it leaves alone) through a
    // processor bound by position.
    s->query = std::make_unique<TORVQuery>();
    s->query->SetDatabaseName("MEMORY");
    if (!Answer([&] { s->query->SetSQL(sql); })) return true;
    const int count = s->query->ParamCount();
    if (count > kMaxParams) return true;
    if (count == 0) {
      if (sql.find('?') == std::string::npos) return true;
      s->query.reset();
      s->processor = std::make_unique<TORVLocalSQLProcessor>(e_.query.get());
      s->processor->PrepareStatement(sql);
    } else if (!Answer([&] { s->query->Prepare(); })) {
      return true;
    }
    live_.push_back(std::move(s));
    return Run(*live_.back());
  }

  // The next run of every prepared statement; false when one is over the bounds.
  bool Step() {
    for (size_t i = 0; i < live_.size();) {
      if (!Run(*live_[i])) return false;
      if (live_[i]->round >= kRounds)
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
      else
        ++i;
    }
    return true;
  }

  bool Prepared() const { return !live_.empty(); }

 private:
  // A prepared statement and how far it has run.
  struct Live {
    std::string sql;
    uint32_t first = 0, other = 0;
    int round = 0;
    bool rows = false;
    std::unique_ptr<TORVQuery> query;
    std::unique_ptr<TORVLocalSQLProcessor> processor;
  };
  static constexpr size_t kMaxLive = 4;

  // Runs a prepared statement once more with its parameters bound for the round: one set of
  // types, other types, the same values again, NULLs, the first values once more.
  bool Run(Live& s) {
    const int round = s.round++;
    if (kTrace) std::fprintf(stderr, "prepared, run %d: %s\n", round + 1, s.sql.c_str());
    if (!Admit(s.sql)) return false;
    ++runs_;
    const uint32_t pick = round == 1 || round == 2 ? s.other : s.first;
    if (s.query) {
      TORVQuery& q = *s.query;
      for (int i = 0; i < q.ParamCount(); ++i) {
        platform::data::TParam& p = *q.Params()[i];
        if (round == 3)
          p.Clear();  // NULL of the type bound last
        else
          Bind(p, Pick(pick, i));
      }
      const bool answered = Answer([&] {
        if (s.rows) {
          q.Open();
          ReadAll(q);
          q.Close();
        } else {
          q.ExecSQL();
        }
      });
      if (!answered && q.Active()) q.Close();
      return true;
    }
    TORVSQLParams& params = s.processor->FSQLParams;
    for (int i = 0; i < kMaxParams; ++i) {
      // A new entry for each value: an entry keeps the type it was given first.
      auto p = std::make_unique<TORVSQLParam>();
      if (round == 3)
        p->SetNull(bftSignedInt32);
      else
        BindEngine(*p, Pick(pick, i));
      while (params.GetCount() <= i) params.AddCreated();
      params.SetValue(i, std::move(p));
    }
    Answer([&] {
      if (s.processor->OpenQuery()) {
        if (TORVAODataset* ds = s.processor->GetResultDataset()) ReadAll(*ds);
        s.processor->ReleaseTables();
      }
    });
    return true;
  }

  static uint32_t Pick(uint32_t seed, int i) {
    uint32_t h = seed ^ (static_cast<uint32_t>(i) * 0x85ebca6bu);
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
  }

  static void Bind(platform::data::TParam& p, uint32_t pick) {
    switch (pick % 20) {
      case 0: p.SetAsInteger(7); break;
      case 1: p.SetAsInteger(-1); break;
      case 2: p.SetAsInteger(0); break;
      case 3: p.SetAsLargeInt(std::numeric_limits<int64_t>::min()); break;
      case 4: p.SetAsLargeInt(int64_t{1} << 40); break;
      case 5: p.SetAsFloat(2.5); break;
      case 6: p.SetAsFloat(-1e300); break;
      case 7: p.SetAsString("plate"); break;
      case 8: p.SetAsString(""); break;
      case 9: p.SetAsString("T"); break;  // a table's name, where a name may stand
      case 10: p.SetAsString("%a_"); break;
      case 11: p.SetAsDate(platform::EncodeDate(2024, 3, 1)); break;
      case 12: p.SetAsTime(platform::EncodeTime(13, 5, 9, 0)); break;
      case 13: p.SetAsDateTime(platform::EncodeDate(1850, 6, 15) - 0.25); break;
      case 14: p.SetAsBoolean(true); break;
      case 15: p.SetAsCurrency(12.3456); break;
      case 16: p.SetAsWideString(u"\u00e4x\u20ac"); break;
      case 17: p.SetAsMemo("a memo of some length"); break;
      case 18: p.SetAsInteger(3); p.Clear(); break;  // NULL of an integer
      default: p.SetAsString("x"); p.Clear(); break;  // NULL of a text
    }
  }

  // The same values as Bind, as engine values.
  static void BindEngine(TORVSQLParam& p, uint32_t pick) {
    switch (pick % 20) {
      case 0: p.SetDataAsSignedInt32(7); break;
      case 1: p.SetDataAsSignedInt32(-1); break;
      case 2: p.SetDataAsSignedInt32(0); break;
      case 3: p.SetDataAsSignedInt64(std::numeric_limits<int64_t>::min()); break;
      case 4: p.SetDataAsSignedInt64(int64_t{1} << 40); break;
      case 5: p.SetDataAsDouble(2.5); break;
      case 6: p.SetDataAsDouble(-1e300); break;
      case 7: p.SetDataAsAnsiString("plate"); break;
      case 8: p.SetDataAsAnsiString(""); break;
      case 9: p.SetDataAsAnsiString("T"); break;
      case 10: p.SetDataAsAnsiString("%a_"); break;
      case 11: p.SetDataAsTDate(platform::EncodeDate(2024, 3, 1)); break;
      case 12: p.SetDataAsTTime(platform::EncodeTime(13, 5, 9, 0)); break;
      case 13: p.SetDataAsTDateTime(platform::EncodeDate(1850, 6, 15) - 0.25); break;
      case 14: p.SetDataAsBoolean(true); break;
      case 15: p.SetDataAsCurrency(12.3456); break;
      case 16: p.SetDataAsWideString(u"\u00e4x\u20ac"); break;
      case 17: p.SetDataAsAnsiString("a memo of some length"); break;
      case 18: p.SetNull(bftSignedInt32); break;
      default: p.SetNull(bftVarchar); break;
    }
  }

  // Opened as a result set, as orvsql decides: the first word is SELECT, or a "(" starts it.
  static bool ProducesRows(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (i < sql.size() && sql[i] == '(') return true;
    return sql.size() - i >= 6 && strncasecmp(sql.c_str() + i, "SELECT", 6) == 0;
  }

  Engine& e_;
  int runs_ = 0;
  std::vector<std::unique_ptr<Live>> live_;  // freed before the engine stops
};

uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

void RunScript(const std::string& script) {
  Engine e;
  for (const char* sql : kSchema) {
    TORVLocalSQLProcessor processor(e.query.get());
    processor.PrepareStatement(sql);
    processor.ExecuteQuery();
  }
  Runner runner(e);
  bool within = true;
  for (const std::string& sql : SplitStatements(script)) {
    within = runner.Statement(sql) && runner.Step();
    if (within && (sql.find(':') != std::string::npos || sql.find('?') != std::string::npos))
      within = runner.Prepare(sql, Hash(sql));
    if (!within) break;
  }
  // The prepared statements' last runs.
  while (within && runner.Prepared()) within = runner.Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunScript(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
