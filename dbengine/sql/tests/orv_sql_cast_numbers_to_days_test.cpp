// CASTs of numbers at and past both ends of the calendar and of the clock to DATE, TIMESTAMP and
// TIME, against Python's datetime. A number cast to a DATE or a TIMESTAMP is a day number
// (0001-01-01 is 1, its whole part) with, for a TIMESTAMP, the time of day as its fraction; cast
// to a TIME a count of milliseconds. CAST(3652060 AS TIMESTAMP), and of 0, -1, 2147483647 and
// 2147483647.0, showed 1899-12-30 00:00:00 in the select list, where the same CAST to DATE and an
// INSERT of it were refused "Invalid date value", and CAST(-2147483648 AS TIMESTAMP) made a time
// without a date (the form a time put into a TIMESTAMP column takes), equal to a TIMESTAMP column
// holding midnight so. Now a number that names no day is refused "Invalid date value" wherever it
// stands, as a date result out of the calendar is (the select list, WHERE, INSERT, a LARGEINT
// column's value cast), and one past the 32 bits of a day number with 30051, as the README says.
// The numbers are integers of every width and floats of every precision, written as typed
// constants; each runs on MEMORY, a single-user and a multi-user file, and what each store answered
// is left in test-output/sql/cast_numbers_to_days/<store>.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/sql/tests/stored_tables.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace cast_numbers_to_days_test {

using stored_tables::Joined;
using stored_tables::LinesOf;
using stored_tables::Split;

// A number as the statement writes it (a CAST of its text to its type, or the bare literal), its
// text, and whether it is a SINGLE (which Python rounds to 32 bits first).
struct Number {
  std::string Sql, Text;
  bool Single = false;
};

const std::vector<std::string> kIntegers = {"1",           "2",           "693594",      "3652059",    "0",
                                            "-1",          "3652060",     "2147483647",  "-2147483647", "-2147483648",
                                            "2147483648",  "-2147483649", "4294967297"};
const std::vector<std::string> kFloats = {"1.5",          "1.25",        "3652059.75",  "0.5",          "-0.5",
                                          "3652060.0",    "2147483647.0", "-2147483648.0", "2147483648.0"};

std::vector<Number> Numbers() {
  struct Width {
    const char* Type;
    long long Min, Max;
  };
  const Width widths[] = {{"SHORTINT", -128, 127},          {"SMALLINT", -32768, 32767},
                          {"INTEGER", -2147483648LL, 2147483647}, {"LARGEINT", -9223372036854775807LL, 9223372036854775807LL},
                          {"BYTE", 0, 255},                 {"WORD", 0, 65535},
                          {"CARDINAL", 0, 4294967295LL}};
  std::vector<Number> numbers;
  for (const std::string& v : kIntegers) {
    // As written: an integer literal takes the type that holds it.
    numbers.push_back({v, v});
    for (const Width& w : widths)
      if (std::stoll(v) >= w.Min && std::stoll(v) <= w.Max)
        numbers.push_back({"CAST(" + v + " AS " + w.Type + ")", v});
  }
  for (const std::string& v : kFloats) {
    numbers.push_back({v, v});
    for (const char* type : {"DOUBLE", "FLOAT", "EXTENDED"}) numbers.push_back({"CAST(" + v + " AS " + type + ")", v});
    numbers.push_back({"CAST(" + v + " AS SINGLE)", v, true});
  }
  return numbers;
}

// What Python's datetime makes of each number, a line each: "DATE|TIMESTAMP|TIME", "-" where the
// calendar (or the clock) has no such day (or time), "beyond" for a day number past 32 bits.
std::vector<std::vector<std::string>> PythonAnswers(const std::vector<Number>& Numbers) {
  std::string args;
  for (const Number& n : Numbers) args += " " + std::string(n.Single ? "s" : "d") + n.Text;
  const auto r = quirvel::testing::RunTool(
      "python3 -c '\n"
      "import datetime, math, struct, sys\n"
      "def text(d, ms):\n"
      "    t = (datetime.datetime.combine(d, datetime.time()) + datetime.timedelta(milliseconds=ms))\n"
      "    return t.isoformat(\" \", \"milliseconds\" if ms % 1000 else \"seconds\")\n"
      "for a in sys.argv[1:]:\n"
      "    v = float(a[1:]) if \".\" in a else int(a[1:])\n"
      "    if a[0] == \"s\": v = struct.unpack(\"<f\", struct.pack(\"<f\", v))[0]\n"
      "    w = math.trunc(v)\n"
      "    if not -2**31 <= w < 2**31:\n"
      "        day = stamp = \"beyond\"\n"
      "    elif 1 <= w <= datetime.date.max.toordinal():\n"
      "        d = datetime.date.fromordinal(w)\n"
      "        day, stamp = d.isoformat(), text(d, math.trunc((v - w) * 86400000))\n"
      "    else:\n"
      "        day = stamp = \"-\"\n"
      "    time = text(datetime.date.min, w)[11:] if 0 <= w < 86400000 else \"-\"\n"
      "    print(day + \"|\" + stamp + \"|\" + time)\n"
      "'" + args,
      false);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::vector<std::string>> answers;
  for (const std::string& line : LinesOf(r.output)) answers.push_back(Split(line, '|'));
  EXPECT_EQ(answers.size(), Numbers.size()) << r.output;
  return answers;
}

class CastNumbersToDays : public DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    Exec1("CREATE TABLE E (ID INTEGER)");
    Exec1("INSERT INTO E VALUES (1)");
    Exec1("CREATE TABLE R (ID INTEGER, D DATE, TS TIMESTAMP, TM TIME)");
    Exec1("CREATE TABLE L (ID INTEGER, V LARGEINT)");
  }

  void Exec1(const std::string& Sql) { ASSERT_NO_THROW(stored_tables::Exec(name, Sql)) << Sql; }

  // The statement's rows, a line each as orvtool dump writes them, or "! " and its refusal.
  std::string Answer(const std::string& Sql) {
    try {
      return Joined(stored_tables::Query(name, Sql));
    } catch (const std::exception& e) {
      return std::string("! ") + e.what();
    }
  }
  std::string Run(const std::string& Sql) {
    try {
      stored_tables::Exec(name, Sql);
      return "";
    } catch (const std::exception& e) {
      return std::string("! ") + e.what();
    }
  }
};

const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/cast_numbers_to_days";

// An answer on one line.
std::string OneLine(std::string Answer) {
  if (!Answer.empty() && Answer.back() == '\n') Answer.pop_back();
  return Answer;
}

// What a place must answer for an expected value: its line, or the refusal a day out of the
// calendar ("Invalid date value", or of a TIME "Invalid time value") or past 32 bits (30051) gets.
bool Matches(const std::string& Answer, const std::string& Expected, const std::string& OutOfRange) {
  if (Expected == "beyond") return Answer.rfind("! Cannot cast from", 0) == 0 && Answer.find("30051") != std::string::npos;
  if (Expected == "-") return Answer.rfind("! " + OutOfRange, 0) == 0;
  return Answer == Expected + "\n";
}

// Every number to DATE, TIMESTAMP and TIME in the select list; to TIMESTAMP in WHERE; into a DATE,
// a TIMESTAMP and a TIME column by INSERT, cast and as it is (a refused INSERT adds no row); a
// LARGEINT column's integers cast to DATE and TIMESTAMP.
TEST_P(CastNumbersToDays, AsPythonsCalendarAndClockHaveThem) {
  const std::vector<Number> numbers = Numbers();
  const auto python = PythonAnswers(numbers);
  ASSERT_EQ(python.size(), numbers.size());
  // One transaction: a file's commit a statement would take much longer than the statement.
  Exec1("START TRANSACTION");
  int id = 0;
  // Each number, what Python's datetime makes of it, and the select list's answers.
  std::string log = "number\tdate\ttimestamp\ttime\t|\tCAST AS DATE\tCAST AS TIMESTAMP\n";
  for (size_t i = 0; i < numbers.size(); ++i) {
    const Number& n = numbers[i];
    const std::string& day = python[i][0];
    const std::string& stamp = python[i][1];
    const std::string& time = python[i][2];
    SCOPED_TRACE(n.Sql + " -> " + day + " | " + stamp + " | " + time);
    const std::string as_date = "CAST(" + n.Sql + " AS DATE)", as_stamp = "CAST(" + n.Sql + " AS TIMESTAMP)";
    const std::string as_time = "CAST(" + n.Sql + " AS TIME)";
    const std::string date_answer = Answer("SELECT " + as_date + " FROM E");
    const std::string stamp_answer = Answer("SELECT " + as_stamp + " FROM E");
    EXPECT_PRED3(Matches, date_answer, day, "Invalid date value");
    EXPECT_PRED3(Matches, stamp_answer, stamp, "Invalid date value");
    log += n.Sql + "\t" + day + "\t" + stamp + "\t" + time + "\t|\t" + OneLine(date_answer) + "\t" +
           OneLine(stamp_answer) + "\n";
    // (A TIME cast of a number out of the clock is no case here: the README gives it no answer.)
    if (time != "-") EXPECT_PRED3(Matches, Answer("SELECT " + as_time + " FROM E"), time, "Invalid time value");
    EXPECT_PRED3(Matches, Answer("SELECT ID FROM E WHERE " + as_stamp + " IS NOT NULL"),
                 stamp == "-" || stamp == "beyond" ? stamp : "1", "Invalid date value");
    EXPECT_PRED3(Matches, Answer("SELECT ID FROM E WHERE " + as_stamp + " > TIMESTAMP '0001-01-01 00:00:00' OR ID = 1"),
                 stamp == "-" || stamp == "beyond" ? stamp : "1", "Invalid date value");
    // Into a column: the CAST (a TIME's only where the clock has it), and the number itself,
    // which the column takes as a day number or a count of milliseconds within the calendar or
    // the clock, a number past 32 bits as any other beyond.
    const auto beyond_is_out = [](const std::string& Expected) { return Expected == "beyond" ? "-" : Expected; };
    const std::tuple<const char*, std::string, std::string, const char*> inserts[] = {
        {"D", as_date, day, "Invalid date value"},
        {"TS", as_stamp, stamp, "Invalid date value"},
        {"TM", as_time, time, "Invalid time value"},
        {"D", n.Sql, beyond_is_out(day), "Invalid date value"},
        {"TS", n.Sql, beyond_is_out(stamp), "Invalid date value"},
        {"TM", n.Sql, time, "Invalid time value"}};
    for (const auto& [column, value, expected, refusal] : inserts) {
      if (value == as_time && time == "-") continue;
      SCOPED_TRACE(std::string(column) + " <- " + value);
      ++id;
      const std::string insert =
          Run("INSERT INTO R (ID, " + std::string(column) + ") VALUES (" + std::to_string(id) + ", " + value + ")");
      const std::string read = Answer("SELECT " + std::string(column) + " FROM R WHERE ID = " + std::to_string(id));
      if (expected == "-" || expected == "beyond") {
        EXPECT_PRED3(Matches, insert, expected, refusal);
        EXPECT_EQ(read, "") << "a refused INSERT added a row";
      } else {
        EXPECT_EQ(insert, "");
        EXPECT_EQ(read, expected + "\n");
      }
    }
    if (n.Sql.find('.') == std::string::npos && n.Sql.rfind("CAST(", 0) != 0 && std::stoll(n.Text) > -9223372036854775807LL) {
      // The integer as a LARGEINT column's value.
      ++id;
      ASSERT_EQ(Run("INSERT INTO L VALUES (" + std::to_string(id) + ", " + n.Text + ")"), "");
      const std::string from = " FROM L WHERE ID = " + std::to_string(id);
      EXPECT_PRED3(Matches, Answer("SELECT CAST(V AS DATE)" + from), day, "Invalid date value");
      EXPECT_PRED3(Matches, Answer("SELECT CAST(V AS TIMESTAMP)" + from), stamp, "Invalid date value");
      EXPECT_PRED3(Matches, Answer("SELECT ID" + from + " AND CAST(V AS TIMESTAMP) IS NOT NULL"),
                   stamp == "-" || stamp == "beyond" ? stamp : std::to_string(id), "Invalid date value");
    }
  }
  Exec1("COMMIT");
  std::filesystem::create_directories(kOutput);
  std::ofstream(kOutput + "/" + StoreName(GetParam()) + ".txt", std::ios::binary) << log;
  // Every number went through each place: the rows the INSERTs took are those Python's calendar
  // and clock have.
  size_t taken = 0;
  for (const auto& p : python)
    taken += (p[0] != "-" && p[0] != "beyond") * 2 + (p[1] != "-" && p[1] != "beyond") * 2 + (p[2] != "-") * 2;
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM R"), std::to_string(taken) + "\n");
  EXPECT_GT(taken, 100u);
}

// A number naming no day is never a time without a date: CAST(-2147483648 AS TIMESTAMP), whose day
// number is that of such a value, is refused, and a comparison of a TIMESTAMP column holding a
// time without a date at midnight (TIME '00:00:00' put into it) with that number finds nothing
// (refused, as the number names no day), while the TIME finds it.
TEST_P(CastNumbersToDays, ANumberIsNoTimeWithoutADate) {
  Exec1("CREATE TABLE T (ID INTEGER, TS TIMESTAMP)");
  Exec1("INSERT INTO T VALUES (1, TIME '00:00:00'), (2, TIMESTAMP '1899-12-30 00:00:00')");
  EXPECT_EQ(Answer("SELECT ID FROM T WHERE TS = TIME '00:00:00'"), "1\n");
  EXPECT_EQ(Answer("SELECT ID FROM T WHERE TS = TIMESTAMP '1899-12-30 00:00:00'"), "2\n");
  EXPECT_EQ(Answer("SELECT CAST(-2147483648 AS TIMESTAMP) FROM E"), "! Invalid date value");
  EXPECT_EQ(Answer("SELECT CAST(CAST(-2147483648 AS DATE) AS TIMESTAMP) FROM E").rfind("! Cannot cast from", 0), 0u);
  const std::string compared = Answer("SELECT ID FROM T WHERE TS = CAST(-2147483648 AS LARGEINT)");
  EXPECT_EQ(compared.rfind("! Cannot cast from", 0), 0u) << compared;
  EXPECT_EQ(Run("INSERT INTO T VALUES (3, -2147483648)"), "! Invalid date value");
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM T"), "2\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, CastNumbersToDays, AllStores(), StoreParamName);

}  // namespace cast_numbers_to_days_test
}  // namespace orv::testing
