/*
 * Holds the table logic behind the archive history chart. TypesOfTab gives each tab its range of
 * measurement types. RoutineFor turns an entry of that range into a plot routine, and TableOf maps
 * the routine back to its table. ArchiveFilterText builds the engine filter text from the filter
 * fields. PlotRows applies that text to the table, reads the matching rows and returns one point
 * series per column the routine plots. The column factors come from UnitsOf.
 */
#include "archive/hr_db_plot.h"

#include <stdexcept>

#include "analysis/analyze.h"
#include "analysis/mymath.h"
#include "platform/data/dataset.h"
#include "platform/data/date_time_text.h"
#include "platform/data/field.h"

namespace archive {

using namespace analysis;

TabTypes TypesOfTab(HistoryTab tab) {
  switch (tab) {
    case HistoryTab::MASK: return {MT_LAMSWSI, MT_LAMSLINE};
    case HistoryTab::PLATE: return {MT_PLATEDOT, MT_PLATELINE};
    case HistoryTab::STRUCTURE: return {MT_PLATEWSI, MT_PLATEMG};
    case HistoryTab::FILM: return {MT_FILMDOT, MT_FILMSDOT};
    default: return {};
  }
}

// Wraps text in double quotes and doubles each quote inside it. For example, a"b becomes "a""b",
// and an empty text becomes "".
std::string QuoteFilterText(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Dates are widened to whole days. From 2017-01-01 to 2017-03-05 with Alg1 "X" gives DateTime >=
// "2017-01-01 00:00:00" AND DateTime <= "2017-03-05 23:59:59" AND the three LIKE terms AND
// (Algorithm = "X"). The parentheses keep an added OR on Alg2 from loosening the other conditions.
std::string ArchiveFilterText(const ArchiveFilterInput& in) {
  // The engine reads date texts year first; a display format such as dd.mm.yyyy would be read
  // as another date, or not at all.
  const std::string from = platform::data::FormatDateTime("yyyy-mm-dd", in.From);
  const std::string to = platform::data::FormatDateTime("yyyy-mm-dd", in.To);
  std::string f = "DateTime >= " + QuoteFilterText(from + " 00:00:00") + " AND DateTime <= " +
                  QuoteFilterText(to + " 23:59:59") + " AND JOBID LIKE " + QuoteFilterText(in.JobID) +
                  " AND Plate LIKE " + QuoteFilterText(in.Plate) + " AND Operator LIKE " + QuoteFilterText(in.User) +
                  " AND (Algorithm = " + QuoteFilterText(in.Alg1);
  if (in.Alg2) f += " OR Algorithm = " + QuoteFilterText(*in.Alg2);
  return f + ")";
}

// Throws std::out_of_range outside the tab's range. On MASK the entry indexes a four-routine table
// directly. PLATE entry 4 and STRUCTURE entry 2 select the line and MG routines, and every other
// valid entry takes the tab's plain routine.
PlotRoutine RoutineFor(HistoryTab tab, int item) {
  const TabTypes types = TypesOfTab(tab);
  if (item < 0 || item >= types.Count()) throw std::out_of_range("No plot for entry " + std::to_string(item) + " of this tab");
  switch (tab) {
    case HistoryTab::MASK: {
      static constexpr PlotRoutine r[] = {PlotRoutine::MaskWSI, PlotRoutine::MaskMG, PlotRoutine::Mask,
                                          PlotRoutine::MaskLine};
      return r[item];
    }
    case HistoryTab::PLATE: return item == 4 ? PlotRoutine::PlateLine : PlotRoutine::Plate;
    case HistoryTab::STRUCTURE: return item == 2 ? PlotRoutine::StructMG : PlotRoutine::Struct;
    default: return PlotRoutine::Film;
  }
}

// An enum value not listed here gives Other.
HistoryTab TableOf(PlotRoutine routine) {
  switch (routine) {
    case PlotRoutine::MaskWSI:
    case PlotRoutine::MaskMG:
    case PlotRoutine::Mask:
    case PlotRoutine::MaskLine: return HistoryTab::MASK;
    case PlotRoutine::Plate:
    case PlotRoutine::PlateLine: return HistoryTab::PLATE;
    case PlotRoutine::Struct:
    case PlotRoutine::StructMG: return HistoryTab::STRUCTURE;
    case PlotRoutine::Film: return HistoryTab::FILM;
  }
  return HistoryTab::Other;
}

// SUnits 0 keeps rulings in L/cm. Any other value multiplies them by 2.54 and titles them LPI, so
// 60 L/cm shows as 152.4 LPI. Only SUnits 1 turns lengths into mil by dividing by 25.4, so 25.4 µm
// shows as 1 mil.
PlotUnits UnitsOf(int SUnits) {
  PlotUnits u;
  u.Ruling = SUnits == 0 ? 1 : 2.54;
  u.Length = SUnits == 1 ? 1 / 25.4 : 1;
  u.RulingTitle = SUnits == 0 ? "L/cm" : "LPI";
  u.LengthUnit = SUnits == 1 ? " mil" : " \u00B5m";
  u.TolTitle = SUnits == 1 ? "+/- mil" : "+/- \u00B5m";
  return u;
}

namespace {

// One series of a routine: where it goes, its title, its column and the factor of its values.
struct SeriesSpec {
  // Added to the caller's base slot v to give the chart series number.
  int offset;
  std::string title;
  const char* column;
  // Multiplies every value read from the column.
  double factor;
};

// Lists the series each routine plots, in slot order. MaskMG uses slots 0, 1 and 3 and leaves 2
// free. An unknown routine plots nothing.
std::vector<SeriesSpec> SpecsOf(PlotRoutine routine, const PlotUnits& u, const std::function<std::string(int)>& mr) {
  const SeriesSpec dot{0, mr(1), "DOTAREA", 1};
  const SeriesSpec ruling{1, u.RulingTitle, "LCM", u.Ruling};
  const SeriesSpec width{0, mr(7) + u.LengthUnit, "LineWidth", u.Length};
  switch (routine) {
    case PlotRoutine::MaskWSI: return {dot, ruling};
    case PlotRoutine::MaskMG:
      return {{0, mr(20), "DOTAREA", 1}, {1, mr(7) + u.LengthUnit, "LineWidth", u.Length},
              {3, u.TolTitle, "LineTol", u.Length}};
    case PlotRoutine::Mask:
    case PlotRoutine::Plate:
    case PlotRoutine::Film: return {dot, ruling, {2, mr(6), "EdgeFaktor", 1}};
    case PlotRoutine::MaskLine:
    case PlotRoutine::PlateLine: return {width};
    case PlotRoutine::Struct: return {{0, mr(18), "Structure", 1}};
    case PlotRoutine::StructMG: return {{0, mr(18), "Structure", 1}, {1, mr(19), "Line Structure", 1}};
  }
  return {};
}

}  // namespace

std::vector<PlotSeries> PlotRows(PlotRoutine routine, platform::data::TDataSet& table, const std::string& aFilter,
                                 const std::string& alg, int v, bool d, int SUnits,
                                 const std::function<std::string(int)>& measResult) {
  const std::vector<SeriesSpec> specs = SpecsOf(routine, UnitsOf(SUnits), measResult);
  std::vector<PlotSeries> series;
  // One series per spec is returned even when no row gives it a point.
  for (const SeriesSpec& s : specs) series.push_back({v + s.offset, s.title, {}});

  table.SetFilterText("");
  table.SetFiltered(false);
  // Only MaskWSI with an empty filter stays unfiltered. Every other routine applies aFilter, empty
  // or not, and the filter is left on the table after return.
  if (routine != PlotRoutine::MaskWSI || !aFilter.empty()) {
    table.SetFilterText(aFilter);
    table.SetFiltered(true);
  }

  platform::data::TField* algorithm = table.FieldByName("Algorithm");
  platform::data::TField* date = table.FieldByName("DateTime");
  std::vector<platform::data::TField*> columns;
  for (const SeriesSpec& s : specs) columns.push_back(table.FieldByName(s.column));

  table.DisableControls();
  try {
    int n = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      // An empty alg takes every row. Otherwise rows of other algorithms are skipped and do not
      // advance the running number.
      if (!alg.empty() && algorithm->AsString() != alg) continue;
      ++n;
      // Plots not by date use the running number of the matching rows, 1, 2, 3 and so on, as x.
      const double x = d ? date->AsDateTime() : n;
      for (size_t i = 0; i < specs.size(); ++i) {
        // An empty value is one the measurement could not determine: it is no point at 0.
        const std::string text = columns[i]->AsString();
        if (text.empty()) continue;
        series[i].Points.emplace_back(x, GetVal(text) * specs[i].factor);
      }
    }
    // Leaves the cursor on the first row of the still-filtered table.
    table.First();
  } catch (...) {
    table.EnableControls();
    throw;
  }
  table.EnableControls();
  return series;
}

}  // namespace archive
