#pragma once
// A statement prepared once on the engine's store and once in SQLite, run again and again with
// the same named parameters bound to new values, the same values or NULLs of a type: every run
// must answer as SQLite's run with those values (the rows, or the count of a change and then
// the rows it left). Dates, times and timestamps travel as their ISO texts, as SQLite keeps
// them; a BOOLEAN as 0 or 1.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/base/datetime.h"
#include "platform/base/cp1252.h"
#include "platform/data/field.h"

namespace orv::testing {

// One parameter's value for a run: its type and its text (a number's decimal text, a date's
// 'YYYY-MM-DD', a time's 'HH:MM:SS', a timestamp's 'YYYY-MM-DD HH:MM:SS', a BOOLEAN's 0 or 1),
// or no text for a NULL of that type.
struct BoundValue {
  std::string Name;
  platform::data::TFieldType Type;
  std::optional<std::string> Text;
};

inline BoundValue Bound(std::string Name, platform::data::TFieldType Type, std::string Text) {
  return {std::move(Name), Type, std::move(Text)};
}
inline BoundValue BoundNull(std::string Name, platform::data::TFieldType Type) {
  return {std::move(Name), Type, std::nullopt};
}

inline std::string BoundText(const std::vector<BoundValue>& Values) {
  std::string s;
  for (const BoundValue& v : Values)
    s += (s.empty() ? "" : ", ") + (":" + v.Name) + " = " + (v.Text ? "'" + *v.Text + "'" : "NULL") + " (type " +
         std::to_string(static_cast<int>(v.Type)) + ")";
  return s;
}

// The date-time of an ISO text: 'YYYY-MM-DD', 'HH:MM:SS' or both, a blank between.
inline platform::TDateTime IsoDateTime(const std::string& Text) {
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
  if (Text.size() >= 10 && Text[4] == '-') {
    std::sscanf(Text.c_str(), "%d-%d-%d", &y, &mo, &d);
    if (Text.size() > 10) std::sscanf(Text.c_str() + 11, "%d:%d:%d", &h, &mi, &s);
  } else {
    std::sscanf(Text.c_str(), "%d:%d:%d", &h, &mi, &s);
  }
  const platform::TDateTime date = platform::EncodeDate(y, mo, d);
  const platform::TDateTime time = platform::EncodeTime(h, mi, s, 0);
  return date + (date < 0 ? -time : time);
}

inline void BindOurs(TORVQuery& Q, const BoundValue& V) {
  using namespace platform::data;
  TParam* p = Q.ParamByName(V.Name);
  if (!V.Text) {
    p->SetDataType(V.Type);
    p->Clear();
    return;
  }
  const std::string& t = *V.Text;
  // An integer through the setter of its width (the value fits it).
  switch (V.Type) {
    case ftShortint: p->SetAsShortInt(static_cast<int8_t>(std::stoi(t))); break;
    case ftSmallint: p->SetAsSmallInt(static_cast<int16_t>(std::stoi(t))); break;
    case ftInteger: p->SetAsInteger(std::stoi(t)); break;
    case ftLargeint: p->SetAsLargeInt(std::stoll(t)); break;
    case ftByte: p->SetAsByte(static_cast<uint8_t>(std::stoi(t))); break;
    case ftWord: p->SetAsWord(static_cast<uint16_t>(std::stoi(t))); break;
    case ftLongWord: p->SetAsLongWord(static_cast<uint32_t>(std::stoll(t))); break;
    case ftFloat: p->SetAsFloat(std::stod(t)); break;
    case ftCurrency: p->SetAsCurrency(std::stod(t)); break;
    case ftBCD:
      p->SetDataType(ftBCD);
      p->SetValue(Variant(std::stod(t)));
      break;
    case ftBoolean: p->SetAsBoolean(t == "1"); break;
    case ftWideString: p->SetAsWideString(platform::Utf8ToUtf16(t)); break;
    case ftDate: p->SetAsDate(IsoDateTime(t)); break;
    case ftTime: p->SetAsTime(IsoDateTime(t)); break;
    case ftDateTime: p->SetAsDateTime(IsoDateTime(t)); break;
    default: p->SetAsString(t); break;
  }
}

inline void BindSqlite(sqlite3_stmt* St, const BoundValue& V) {
  using namespace platform::data;
  const int i = sqlite3_bind_parameter_index(St, (":" + V.Name).c_str());
  if (i == 0) return;
  if (!V.Text) {
    sqlite3_bind_null(St, i);
    return;
  }
  switch (V.Type) {
    case ftShortint:
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftByte:
    case ftWord:
    case ftLongWord:
    case ftBoolean: sqlite3_bind_int64(St, i, std::stoll(*V.Text)); break;
    case ftFloat:
    case ftCurrency:
    case ftBCD: sqlite3_bind_double(St, i, std::stod(*V.Text)); break;
    default: sqlite3_bind_text(St, i, V.Text->c_str(), static_cast<int>(V.Text->size()), SQLITE_TRANSIENT); break;
  }
}

// A test over one store (Base: a DifferentialStoreTest) whose statements run prepared:
// PreparedRun runs one on both sides.
template <class Base>
class PreparedAgreement : public Base {
 protected:
  using Base::db;
  using Base::name;
  // The statement, prepared on the engine's side and in SQLite.
  struct Prepared {
    Spelling Sql;
    std::unique_ptr<TORVQuery> Ours;
    sqlite3_stmt* Theirs = nullptr;
    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(Theirs); }
  };

  std::unique_ptr<Prepared> Prepare(const std::string& Line) {
    auto p = std::make_unique<Prepared>();
    p->Sql = Spell(Line);
    p->Ours = std::make_unique<TORVQuery>();
    p->Ours->SetDatabaseName(name);
    p->Ours->SetSQL(p->Sql.Ours);
    p->Ours->Prepare();
    EXPECT_EQ(sqlite3_prepare_v2(db, p->Sql.Theirs.c_str(), -1, &p->Theirs, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n" << p->Sql.Theirs;
    return p;
  }

  // One run with Values bound on both sides; "" when they agree. After a change, Check (a
  // SELECT, the same on both sides) must agree too.
  std::string PreparedRun(Prepared& P, const std::vector<BoundValue>& Values, const std::string& Check = {}) {
    Rows ours;
    int32_t changed = -1;
    const bool rows = ReturnsRows(P.Sql.Ours);
    try {
      for (const BoundValue& v : Values) BindOurs(*P.Ours, v);
      if (rows) {
        P.Ours->Close();
        P.Ours->Open();
        ours = this->QueryRows(*P.Ours);
        P.Ours->Close();
      } else {
        P.Ours->ExecSQL();
        changed = P.Ours->RowsAffected();
      }
    } catch (const std::exception& e) {
      return std::string("engine raised: ") + e.what();
    }
    if (!P.Theirs) return "sqlite did not prepare";
    // Bindings stay from run to run, as the engine's parameters do.
    sqlite3_reset(P.Theirs);
    for (const BoundValue& v : Values) BindSqlite(P.Theirs, v);
    if (rows) {
      const Rows a = Sorted(ours), b = Sorted(SqliteStepRows(P.Theirs));
      return SameRows(a, b) ? std::string() : "engine:\n" + RowsText(a) + "sqlite:\n" + RowsText(b);
    }
    if (sqlite3_step(P.Theirs) != SQLITE_DONE) return std::string("sqlite refused: ") + sqlite3_errmsg(db);
    if (changed != sqlite3_changes(db))
      return "rows changed: engine " + std::to_string(changed) + ", sqlite " + std::to_string(sqlite3_changes(db));
    return Check.empty() ? std::string() : this->Compare(Spell(Check));
  }

  // Line prepared once and run with each of Runs in turn, every run agreeing (Check: as for
  // PreparedRun).
  void ExpectRunsAgree(const std::string& Line, const std::vector<std::vector<BoundValue>>& Runs,
                       const std::string& Check = {}) {
    auto statement = Prepare(Line);
    for (size_t r = 0; r < Runs.size(); ++r) {
      const std::string problem = PreparedRun(*statement, Runs[r], Check);
      EXPECT_TRUE(problem.empty()) << statement->Sql.Ours << "\nrun " << r << " with " << BoundText(Runs[r]) << "\n"
                                   << problem;
    }
  }
};

// A table of cases, each on every store; and a test on every store.
using PreparedAgreementTest = PreparedAgreement<CaseOnStoreTest>;
class PreparedOnStoreTest : public PreparedAgreement<DifferentialStoreTest>,
                            public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    PreparedAgreement<DifferentialStoreTest>::SetUp();
    OpenStore(GetParam());
  }
};

}  // namespace orv::testing
