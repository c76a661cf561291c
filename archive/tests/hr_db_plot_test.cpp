// The archive window's filter text and plot points on real archive files; sqlite3, loaded with
// the same rows, judges which rows a filter keeps.
#include "archive/hr_db_plot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "analysis/analyze.h"
#include "archive/tests/archive_rows.h"
#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_table.h"
#include "platform/data/field.h"

namespace archive {
namespace {

using testing::AddRows;
using testing::ArchiveFixture;
using testing::ParseDateTime;
using testing::Row;

TEST(ArchiveFilterText, IsTheEnginesFilterWithQuotesDoubled) {
  ArchiveFilterInput in;
  // Only the dates count: From's 0.75 becomes 00:00:00, and To is extended to 23:59:59 of its day.
  in.From = platform::EncodeDate(2017, 1, 1) + 0.75;  // times of day do not count
  in.To = platform::EncodeDate(2026, 12, 10) + 0.2;
  in.Alg1 = "MASK PIXELPATTERN";
  // Empty job, plate and user fields become "%", and the chosen algorithms are placed inside
  // parentheses.
  EXPECT_EQ(ArchiveFilterText(in),
            "DateTime >= \"2017-01-01 00:00:00\" AND DateTime <= \"2026-12-10 23:59:59\" AND JOBID LIKE \"%\" AND "
            "Plate LIKE \"%\" AND Operator LIKE \"%\" AND (Algorithm = \"MASK PIXELPATTERN\")");
  // A double quote inside a value is doubled; the single quote and the % in the user name stay as
  // typed.
  in.JobID = "Job \"A\"";
  in.User = "O'N%";
  in.Alg2 = "MASK DOT AREA";
  EXPECT_EQ(ArchiveFilterText(in),
            "DateTime >= \"2017-01-01 00:00:00\" AND DateTime <= \"2026-12-10 23:59:59\" AND JOBID LIKE "
            "\"Job \"\"A\"\"\" AND Plate LIKE \"%\" AND Operator LIKE \"O'N%\" AND (Algorithm = \"MASK PIXELPATTERN\" "
            "OR Algorithm = \"MASK DOT AREA\")");
}

TEST(ArchivePlotTable, RoutinesOfTheTabEntries) {
  EXPECT_EQ(RoutineFor(HistoryTab::MASK, 0), PlotRoutine::MaskWSI);
  EXPECT_EQ(RoutineFor(HistoryTab::MASK, 3), PlotRoutine::MaskLine);
  EXPECT_EQ(RoutineFor(HistoryTab::PLATE, 3), PlotRoutine::Plate);
  EXPECT_EQ(RoutineFor(HistoryTab::PLATE, 4), PlotRoutine::PlateLine);
  EXPECT_EQ(RoutineFor(HistoryTab::STRUCTURE, 1), PlotRoutine::Struct);
  EXPECT_EQ(RoutineFor(HistoryTab::STRUCTURE, 2), PlotRoutine::StructMG);
  EXPECT_EQ(RoutineFor(HistoryTab::FILM, 2), PlotRoutine::Film);
  // FILM has no entry at index 3, so the lookup raises out_of_range.
  EXPECT_THROW(RoutineFor(HistoryTab::FILM, 3), std::out_of_range);
  EXPECT_EQ(TypesOfTab(HistoryTab::PLATE).Count(), 5);
}

class ArchiveFilterTest : public ::testing::Test {
 protected:
  ArchiveFixture fx;
  // fx is declared first, so it is built before this reference is bound to its data.
  THRDBData& data = fx.Data();

  // Counts the rows by stepping through them, that is, the rows the filtered table lets the cursor
  // visit.
  int CountRows(orv::TORVTable& t) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
  }
};

TEST_F(ArchiveFilterTest, KeepsTheRowsSqliteKeeps) {
  // The same 400 rows go into the archive table and, through the script, into sqlite, so both
  // sides judge identical data.
  const auto rows = testing::MixedRows(HistoryTab::PLATE, 400);
  AddRows(data.PLATETAB(), rows);
  const std::string script = fx.Dir().File("rows.sql");
  std::ofstream(script) << testing::SqliteScript(rows);

  struct Case {
    const char *from, *to, *job, *plate, *user, *alg1, *alg2;
  };
  // The cases cover single-day ranges, LIKE wildcards such as "_" and "%", non-ASCII text,
  // embedded quotes, and an algorithm of another tab.
  const Case cases[] = {
      {"2025-01-01", "2026-12-31", "%", "%", "%", "PLATE DOT AREA", nullptr},
      {"2025-01-10", "2025-02-03", "%", "%", "%", "PLATE BURL", "PLATE LINE WIDTH"},
      {"2025-01-01", "2026-12-31", "Job \"A\"", "%", "%", "PLATE PIXEL", nullptr},
      {"2025-01-01", "2026-12-31", "O'Neil", "P_", "%", "PLATE DOT AREA", "PLATE DOT AREA ST"},
      {"2025-01-01", "2026-12-31", "\u00B5%", "%", "Zo\u00EB", "PLATE LINE WIDTH", "PLATE BURL"},
      {"2025-01-01", "2026-12-31", "J-1%", "Plate 4", "%", "PLATE DOT AREA", nullptr},
      {"2025-03-01", "2025-03-01", "%", "%", "%", "PLATE DOT AREA ST", "PLATE PIXEL"},
      {"2025-01-01", "2026-12-31", "%\" OR \"\"=\"", "%", "%", "PLATE DOT AREA", nullptr},  // no way out of the quotes
      {"2025-01-01", "2026-12-31", "%", "%", "%", "FILM LINE WIDTH", nullptr},
  };
  for (const Case& c : cases) {
    ArchiveFilterInput in;
    in.From = ParseDateTime(c.from);
    in.To = ParseDateTime(c.to);
    in.JobID = c.job;
    in.Plate = c.plate;
    in.User = c.user;
    in.Alg1 = c.alg1;
    if (c.alg2) in.Alg2 = c.alg2;
    const std::string filter = ArchiveFilterText(in);
    data.PLATETAB().SetFilterText(filter);
    data.PLATETAB().SetFiltered(true);
    const int ours = CountRows(data.PLATETAB());

    // The sqlite query is built with the same layout as the filter, but each value is quoted by
    // SqlText rather than by ArchiveFilterText.
    std::string where = "DateTime >= " + testing::SqlText(std::string(c.from) + " 00:00:00") + " AND DateTime <= " +
                        testing::SqlText(std::string(c.to) + " 23:59:59") + " AND JOBID LIKE " + testing::SqlText(c.job) +
                        " AND Plate LIKE " + testing::SqlText(c.plate) + " AND Operator LIKE " + testing::SqlText(c.user) +
                        " AND (Algorithm = " + testing::SqlText(c.alg1) + (c.alg2 ? " OR Algorithm = " + testing::SqlText(c.alg2) : "") +
                        ")";
    std::ofstream(fx.Dir().File("q.sql")) << "SELECT count(*) FROM T WHERE " << where << ";\n";
    // sqlite reads the rows from the script through -cmd, then runs the query from stdin and
    // prints the count.
    const auto r = quirvel::testing::RunTool("sqlite3 :memory: -cmd '.read " + script + "' < " + fx.Dir().File("q.sql"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ours, std::stoi(r.output)) << filter;
    // For the broad cases with a "%" job, the count must exceed 10, so the comparison is not
    // passed by two empty results.
    if (std::string(c.alg1) == "PLATE DOT AREA" && std::string(c.job) == "%") EXPECT_GT(ours, 10);
  }
}

TEST_F(ArchiveFilterTest, PlotPointsCarryTheUnitFactorsAndCountWithoutDates) {
  Row a, b, c;
  a.DateTime = "2026-03-01 10:00:00";
  a.Texts = {{"Algorithm", "PLATE LINE WIDTH"}, {"LineWidth", "50.80\u00B5m"}, {"LCM", "60.00"}, {"DOTAREA", "10.00%"}};
  b.DateTime = "2026-03-02 10:00:00";
  b.Texts = {{"Algorithm", "FILM LINE WIDTH"}, {"LineWidth", "25.40\u00B5m"}};
  c.DateTime = "2026-03-03 11:30:00";
  c.Texts = {{"Algorithm", "PLATE LINE WIDTH"}, {"LineWidth", "12,7\u00B5m"}, {"DOTAREA", "12.00%"}};
  AddRows(data.PLATETAB(), {a, b, c});
  // mr stands in for the routine that looks up a label; it turns label number k into "MR" plus k.
  const auto mr = [](int k) { return "MR" + std::to_string(k); };

  auto series = PlotRows(PlotRoutine::PlateLine, data.PLATETAB(), "", "PLATE LINE WIDTH", 4, true, 1, mr);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].Index, 4);
  EXPECT_EQ(series[0].Title, "MR7 mil");
  // Row b's algorithm differs from the requested type, so only a and c are plotted; c's "12,7µm"
  // is read with its decimal comma.
  ASSERT_EQ(series[0].Points.size(), 2u);  // the film row is not plotted
  // With the mil unit, 50.80 µm / 25.4 = 2.0 and 12.7 / 25.4 = 0.5.
  EXPECT_DOUBLE_EQ(series[0].Points[0].second, 2.0);
  EXPECT_DOUBLE_EQ(series[0].Points[1].second, 0.5);
  EXPECT_EQ(series[0].Points[1].first, ParseDateTime("2026-03-03 11:30:00"));

  series = PlotRows(PlotRoutine::Plate, data.PLATETAB(), "", "PLATE LINE WIDTH", 0, false, 2, mr);
  ASSERT_EQ(series.size(), 3u);
  // Besides the value series, a ruling series titled LPI appears: 60.00 × 2.54 gives the 152.4
  // expected.
  EXPECT_EQ(series[1].Title, "LPI");
  EXPECT_EQ(series[2].Title, "MR6");
  ASSERT_EQ(series[1].Points.size(), 1u);  // row c has no ruling
  EXPECT_DOUBLE_EQ(series[1].Points[0].second, 152.4);
  ASSERT_EQ(series[0].Points.size(), 2u);
  // With dates off, the x values are the running numbers 1 and 2 instead of the rows' times.
  EXPECT_EQ(series[0].Points[0].first, 1);
  EXPECT_EQ(series[0].Points[1].first, 2);

  // In micrometres the value stays; a filter stays on the table, which ends on its first row.
  series = PlotRows(PlotRoutine::MaskLine, data.PLATETAB(), "LineWidth = \"12,7\u00B5m\"", "PLATE LINE WIDTH", 0,
                    true, 0, mr);
  // With unit 0 the values stay in µm and the title says so; the filter that was passed in is
  // still set on the table afterwards.
  EXPECT_EQ(series[0].Title, "MR7 \u00B5m");
  ASSERT_EQ(series[0].Points.size(), 1u);
  EXPECT_DOUBLE_EQ(series[0].Points[0].second, 12.7);
  EXPECT_TRUE(data.PLATETAB().Filtered());
  EXPECT_TRUE(data.PLATETAB().Bof());

  // "Show all": an empty type plots every row.
  series = PlotRows(PlotRoutine::PlateLine, data.PLATETAB(), "", "", 0, true, 0, mr);
  // With an empty type, the film row b is plotted as well.
  EXPECT_EQ(series[0].Points.size(), 3u);
}

// A value the measurement could not determine is stored empty and is no point of its curve; the
// row's other values are plotted, and the rows keep their running numbers.
TEST_F(ArchiveFilterTest, AnEmptyValueIsNoPoint) {
  std::vector<Row> rows(3);
  // The empty EdgeFaktor of the middle row must produce no point in the third series, while its
  // DOTAREA and LCM are still plotted.
  const char* edges[] = {"110.00", "", "130.00"};
  for (int i = 0; i < 3; ++i) {
    rows[static_cast<size_t>(i)].DateTime = "2026-03-0" + std::to_string(i + 1) + " 10:00:00";
    rows[static_cast<size_t>(i)].Texts = {{"Algorithm", "PLATE DOT AREA"}, {"DOTAREA", "35.00%"},
                                          {"LCM", "60.00"}, {"EdgeFaktor", edges[i]}};
  }
  AddRows(data.PLATETAB(), rows);
  const auto mr = [](int k) { return "MR" + std::to_string(k); };
  const auto series = PlotRows(PlotRoutine::Plate, data.PLATETAB(), "", "PLATE DOT AREA", 0, false, 0, mr);
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].Points.size(), 3u);
  ASSERT_EQ(series[2].Points.size(), 2u);
  // The x values stay 1 and 3, so skipping row 2 leaves the running numbers of the later rows
  // unchanged.
  EXPECT_EQ(series[2].Points[0], std::make_pair(1.0, 110.0));
  EXPECT_EQ(series[2].Points[1], std::make_pair(3.0, 130.0));
}

}  // namespace
}  // namespace archive
