// A text of an integer goes into an integer column as the number it is, however long. A text of
// an integer past 64 bits went in after the rows before it and was then refused as no number:
// over T (ID INTEGER, I SMALLINT, L LARGEINT), INSERT INTO T (ID, I) VALUES (3, 5), (4,
// '99999999999999999999') was refused with 30051 "Cannot cast from 'STRING' to 'LARGEINT'" and
// left row 3, as did '9223372036854775808' and '-9223372036854775809' into L, where '70000'
// into I refused the statement with 30680 before any row went in; the table component's
// SetAsString refused such a text as "not a valid integer value".
//
// Now a text of an integer of any length (blanks around it, a sign, leading zeros, the engine's
// "$" and "0x" hex forms) is the number it stands for on every way into a column (INSERT ...
// VALUES of one row and of several, INSERT ... SELECT in a transaction and outside one, a
// bound string parameter, UPDATE ... SET, the table component's SetAsString and Post): within
// the column's range it is stored, beyond it (past 64 bits too) it is refused with "%s is not
// a valid value for field '%s'. The allowed range is %s to %s" naming the number and the
// column's range, and no row of the statement stays. A text that is no integer ('1.5', 'abc')
// keeps its refusal. SQLite is the ground truth for which decimal texts are integers and their
// values (its INTEGER affinity keeps such a text as that integer, or as the nearest REAL past
// 64 bits). Each column type runs on the three stores; every way and its answer are left in
// test-output/sql/integer_texts/<type>_<store>.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orv::integer_texts_test {
namespace {

// Wide enough for every number of the texts below (-Wpedantic knows no 128-bit type).
__extension__ typedef __int128 Int128;

// The decimal text of a number, as the engine names it.
std::string Decimal(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  while (v != 0) {
    const int d = static_cast<int>(v % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  }
  return negative ? "-" + digits : digits;
}

Int128 Number(const std::string& Decimal) {
  Int128 v = 0;
  const bool negative = Decimal[0] == '-';
  for (size_t i = negative ? 1 : 0; i < Decimal.size(); ++i) v = v * 10 + (Decimal[i] - '0');
  return negative ? -v : v;
}

// A text tried in the column: what it is in SQL (between quotes), and the integer it stands
// for (none for a text that is no integer). SqliteReadsAlike: SQLite's INTEGER affinity reads
// it as the engine does (the same integer, the nearest REAL past 64 bits, or no integer); the
// engine's hex forms are texts there, and SQLite makes an integer of '1e3', which is no integer
// here as CAST('1e3' AS INTEGER) refuses it.
struct IntegerText {
  std::string Text;
  std::optional<std::string> Integer;
  bool SqliteReadsAlike = true;
};

struct ColumnCase {
  const char* Name;
  const char* SqlType;
  Int128 Min;
  Int128 Max;
};

const std::vector<ColumnCase>& Cases() {
  static const std::vector<ColumnCase> cases = {
      {"Shortint", "SHORTINT", INT8_MIN, INT8_MAX},
      {"Byte", "BYTE", 0, UINT8_MAX},
      {"Smallint", "SMALLINT", INT16_MIN, INT16_MAX},
      {"Word", "WORD", 0, UINT16_MAX},
      {"Integer", "INTEGER", INT32_MIN, INT32_MAX},
      {"Cardinal", "CARDINAL", 0, UINT32_MAX},
      {"Largeint", "LARGEINT", INT64_MIN, INT64_MAX},
      {"AutoincShortint", "AUTOINCSHORTINT", INT8_MIN, INT8_MAX},
      {"Autoinc", "AUTOINC", INT32_MIN, INT32_MAX},
      {"AutoincLargeint", "AUTOINCLARGEINT", INT64_MIN, INT64_MAX},
  };
  return cases;
}

// Texts of every length: short ones with blanks, signs and leading zeros, each end of the
// column's range and a step beyond it, the ends of 64 bits and a step past them, far past them,
// hex, and texts that are no integer.
std::vector<IntegerText> Texts(const ColumnCase& C) {
  std::vector<IntegerText> texts = {
      {"  +007 ", "7"},
      {"-0", "0"},
      {"00000000000000000000000000042", "42"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"99999999999999999999", "99999999999999999999"},
      {"  -000123456789012345678901234567890 ", "-123456789012345678901234567890"},
      {"0x80", "128", false},
      {"$10000000000000000", "18446744073709551616", false},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt, false},
      {"12abc", std::nullopt},
  };
  for (const Int128 v : {C.Min, C.Max, C.Min - 1, C.Max + 1}) texts.push_back({Decimal(v), Decimal(v)});
  return texts;
}

std::string RangeRefusal(const std::string& Number, const ColumnCase& C) {
  return Number + " is not a valid value for field 'C'. The allowed range is " + Decimal(C.Min) + " to " +
         Decimal(C.Max);
}

class IntegerTextsIntoColumns : public testing::CaseOnStoreTest {
 protected:
  void SetUp() override {
    CaseOnStoreTest::SetUp();
    OpenStore(std::get<1>(GetParam()));
    the = &Cases()[std::get<0>(GetParam())];
    const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/integer_texts";
    std::filesystem::create_directories(dir);
    log.open(dir + "/" + the->Name + "_" + testing::StoreName(std::get<1>(GetParam())) + ".txt");
    Ours(std::string("CREATE TABLE T (ID INTEGER, C ") + the->SqlType + ")");
    Ours("CREATE TABLE S (ID INTEGER, X VARCHAR(60))");
    Ours("INSERT INTO T (ID, C) VALUES (1, 5)");
    Ours("INSERT INTO S VALUES (0, '5')");
  }

  // What C holds in the rows of IDs From on, "ID|C" lines: read as a LARGEINT, which holds
  // every column type's values.
  std::string RowsFrom(int64_t From) {
    return testing::RowsText(
        Ours("SELECT ID, CAST(C AS LARGEINT) FROM T WHERE ID >= " + std::to_string(From) + " ORDER BY ID"));
  }

  // Runs one way of putting the text T in; the rows of IDs From on must then read Stored where
  // the text is an integer the column holds. Where it is one beyond the range, the way must be
  // refused naming the number and the range, with no row of IDs From on; where it is no integer,
  // refused with its own refusal (RowsStay: the rows before its row may stay, as a row that
  // fails to go in leaves them).
  void Try(const std::string& Way, const IntegerText& T, int64_t From, const std::string& Stored,
           const std::function<void()>& Run, bool RowsStay = false) {
    std::string refusal;
    try {
      Run();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    const std::string at = Way + " of '" + T.Text + "'";
    log << at << ": " << (refusal.empty() ? "stored" : "refused: " + refusal) << "\n";
    if (!T.Integer) {
      EXPECT_FALSE(refusal.empty()) << at << " was not refused";
      EXPECT_EQ(refusal.find("allowed range"), std::string::npos) << at << ": " << refusal;
      if (!RowsStay) EXPECT_EQ(RowsFrom(From), "") << at;
      return;
    }
    const Int128 v = Number(*T.Integer);
    if (v >= the->Min && v <= the->Max) {
      EXPECT_EQ(refusal, "") << at;
      EXPECT_EQ(RowsFrom(From), Stored) << at;
    } else {
      EXPECT_NE(refusal.find(RangeRefusal(*T.Integer, *the)), std::string::npos) << at << ": " << refusal;
      EXPECT_EQ(RowsFrom(From), "") << at << " left rows";
    }
  }

  const ColumnCase* the = nullptr;
  std::ofstream log;
};

TEST_P(IntegerTextsIntoColumns, StoredWithinTheRangeRefusedBeyondIt) {
  const std::vector<IntegerText> texts = Texts(*the);
  // SQLite keeps a decimal text of an integer in an INTEGER column as that integer (past 64
  // bits as the nearest REAL), and a text that is no integer as a text or a REAL with a fraction.
  Exec("CREATE TABLE A (C INTEGER)");
  for (const IntegerText& t : texts) {
    if (!t.SqliteReadsAlike) continue;
    Exec("DELETE FROM A");
    Exec("INSERT INTO A VALUES ('" + t.Text + "')");
    const testing::Rows rows = Sqlite("SELECT typeof(C), C FROM A");
    ASSERT_EQ(rows.size(), 1u);
    const std::string type = std::get<std::string>(rows[0][0]);
    if (!t.Integer) {
      EXPECT_TRUE(type == "text" || (type == "real" && std::get<double>(rows[0][1]) !=
                                                           static_cast<double>(static_cast<int64_t>(std::get<double>(rows[0][1])))))
          << t.Text << ": " << type;
      continue;
    }
    const Int128 v = Number(*t.Integer);
    if (v >= INT64_MIN && v <= INT64_MAX) {
      EXPECT_EQ(type, "integer") << t.Text;
      if (type == "integer") EXPECT_EQ(std::to_string(std::get<int64_t>(rows[0][1])), *t.Integer) << t.Text;
    } else {
      EXPECT_EQ(type, "real") << t.Text;
      if (type == "real") EXPECT_EQ(std::get<double>(rows[0][1]), std::strtod(t.Integer->c_str(), nullptr)) << t.Text;
    }
  }

  for (size_t k = 0; k < texts.size(); ++k) Ours("INSERT INTO S VALUES (" + std::to_string(k + 1) + ", '" + texts[k].Text + "')");
  TORVQuery one, two;
  one.SetDatabaseName(name);
  one.SetSQL("INSERT INTO T (ID, C) VALUES (:id, :p)");
  one.Prepare();
  two.SetDatabaseName(name);
  two.SetSQL("INSERT INTO T (ID, C) VALUES (:id, 5), (:id2, :p)");
  two.Prepare();
  TORVTable table;
  table.SetDatabaseName(name);
  table.SetTableName("T");
  table.Open();

  int64_t next = 10;
  for (size_t k = 0; k < texts.size(); ++k) {
    const IntegerText& t = texts[k];
    const std::string n = t.Integer.value_or("");
    const auto one_row = [&](int64_t Id) { return std::to_string(Id) + "|" + n + "\n"; };
    const auto two_rows = [&](int64_t Id) { return std::to_string(Id) + "|5\n" + one_row(Id + 1); };
    const std::string quoted = "'" + t.Text + "'";
    int64_t id = next;
    next += 1000;
    Try("INSERT ... VALUES (one row)", t, id, one_row(id),
        [&] { Ours("INSERT INTO T (ID, C) VALUES (" + std::to_string(id) + ", " + quoted + ")"); });
    id += 10;
    Try("INSERT ... VALUES (two rows)", t, id, two_rows(id), [&] {
      Ours("INSERT INTO T (ID, C) VALUES (" + std::to_string(id) + ", 5), (" + std::to_string(id + 1) + ", " + quoted +
           ")");
    }, true);
    id += 10;
    const std::string select = "INSERT INTO T (ID, C) SELECT ID + " + std::to_string(id) +
                               ", X FROM S WHERE ID = 0 OR ID = " + std::to_string(k + 1);
    Try("INSERT ... SELECT", t, id, std::to_string(id) + "|5\n" + one_row(id + static_cast<int64_t>(k) + 1),
        [&] { Ours(select); });
    // In a transaction, which would keep the rows before a refused one.
    id += 100;
    const std::string in_transaction = "INSERT INTO T (ID, C) SELECT ID + " + std::to_string(id) +
                                       ", X FROM S WHERE ID = 0 OR ID = " + std::to_string(k + 1);
    Ours("START TRANSACTION");
    Try("INSERT ... SELECT in a transaction", t, id,
        std::to_string(id) + "|5\n" + one_row(id + static_cast<int64_t>(k) + 1), [&] { Ours(in_transaction); }, true);
    Ours(t.Integer ? "COMMIT" : "ROLLBACK");
    id += 100;
    Try("a bound parameter (one row)", t, id, one_row(id), [&] {
      one.ParamByName("id")->SetAsLargeInt(id);
      one.ParamByName("p")->SetAsString(t.Text);
      one.ExecSQL();
    });
    id += 10;
    Try("a bound parameter (two rows)", t, id, two_rows(id), [&] {
      two.ParamByName("id")->SetAsLargeInt(id);
      two.ParamByName("id2")->SetAsLargeInt(id + 1);
      two.ParamByName("p")->SetAsString(t.Text);
      two.ExecSQL();
    }, true);
    id += 10;
    Try("the component's SetAsString and Post", t, id, one_row(id), [&] {
      table.Append();
      try {
        table.FieldByName("ID")->SetAsLargeInt(id);
        table.FieldByName("C")->SetAsString(t.Text);
        table.Post();
      } catch (...) {
        table.Cancel();
        throw;
      }
    });
    // Row 1 takes the text's number, or keeps 5.
    Ours("UPDATE T SET C = 5 WHERE ID = 1");
    std::string refusal;
    try {
      Ours("UPDATE T SET C = " + quoted + " WHERE ID = 1");
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    log << "UPDATE ... SET of '" << t.Text << "': " << (refusal.empty() ? "stored" : "refused: " + refusal) << "\n";
    const bool stored = t.Integer && Number(n) >= the->Min && Number(n) <= the->Max;
    EXPECT_EQ(testing::RowsText(Ours("SELECT CAST(C AS LARGEINT) FROM T WHERE ID = 1")), (stored ? n : "5") + "\n") << t.Text;
    if (!t.Integer)
      EXPECT_EQ(refusal.find("allowed range"), std::string::npos) << refusal;
    else if (!stored)
      EXPECT_NE(refusal.find(RangeRefusal(n, *the)), std::string::npos) << t.Text << ": " << refusal;
  }
  table.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, IntegerTextsIntoColumns, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace
}  // namespace orv::integer_texts_test
