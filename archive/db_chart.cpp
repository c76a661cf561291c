/*
 * Builds and drives the archive's history chart: the constructor makes the two Y axes, eight line
 * series with fixed looks and an X axis through SetByDate, then empties everything. SetSeries
 * keeps each series' points, sorted by X and as given, in points_, and hands the chart converted
 * copies; ChartX turns a stored X into the axis' scale. Rescale reads only points_ to fit all
 * three axes, so each change of points or of the X axis' kind ends with it. A click on a line is
 * mapped back to the nearest stored point and emitted as ClickSeries with that point's index.
 */
#include "archive/db_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace archive {

namespace {

// The pen of one series; its colour also fills the series' point markers.
struct SeriesLook {
  QColor color;
  int width;
  bool dashed;
};

// Indexed by series: the first four solid, the last four dashed, series 0 and 4 drawn three pixels
// wide.
constexpr SeriesLook kLooks[TDBChart::kSeries] = {
    {QColor(128, 64, 64), 3, false}, {QColor(255, 0, 0), 1, false},   {QColor(255, 128, 64), 1, false},
    {QColor(128, 128, 0), 1, false}, {QColor(0, 0, 160), 3, true},    {QColor(128, 0, 128), 1, true},
    {QColor(0, 128, 128), 1, true},  {QColor(0, 255, 0), 1, true},
};

// TDateTime counts days from 1899-12-30; the chart's date axis milliseconds from 1970-01-01.
constexpr double kUnixEpochDays = 25569;
constexpr double kMsPerDay = 86400000.0;

// A 7×7 square filled with the series' colour, drawn at each point.
QImage SquareMarker(const QColor& c) {
  QImage img(7, 7, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

}  // namespace

TDBChart::TDBChart(QWidget* parent) : QChartView(parent) {
  setObjectName("MyChart");
  setRenderHint(QPainter::Antialiasing);
  QChart* c = chart();
  c->setTheme(QChart::ChartThemeLight);
  c->setBackgroundBrush(Qt::white);
  c->setTitle("QUIRVEL");
  c->legend()->setAlignment(Qt::AlignBottom);
  axis_left_ = new QValueAxis(c);
  axis_right_ = new QValueAxis(c);
  c->addAxis(axis_left_, Qt::AlignLeft);
  c->addAxis(axis_right_, Qt::AlignRight);
  for (int i = 0; i < kSeries; ++i) {
    auto* s = new QLineSeries(c);
    QPen pen(kLooks[i].color);
    pen.setWidth(kLooks[i].width);
    if (kLooks[i].dashed) pen.setStyle(Qt::DashLine);
    s->setPen(pen);
    s->setLightMarker(SquareMarker(kLooks[i].color));
    c->addSeries(s);
    // Even series go on the left axis and odd ones on the right; Rescale groups Y ranges by the
    // same i % 2.
    s->attachAxis(i % 2 == 0 ? axis_left_ : axis_right_);
    series_[static_cast<size_t>(i)] = s;
    // i is captured by value so that each series' clicks report its own index.
    connect(s, &QLineSeries::clicked, this, [this, i](const QPointF& p) { SeriesClicked(i, p); });
    // The legend entry switches its series on and off.
    for (QLegendMarker* m : c->legend()->markers(s)) {
      // The marker is made visible again after each toggle so that the entry stays there to switch
      // its series back on; a hidden series' label is dimmed to 40% opacity.
      connect(m, &QLegendMarker::clicked, this, [s, m] {
        s->setVisible(!s->isVisible());
        m->setVisible(true);
        QColor label = m->labelBrush().color();
        label.setAlphaF(s->isVisible() ? 1.0 : 0.4);
        m->setLabelBrush(label);
      });
    }
  }
  // axis_x_ is still null here, so SetByDate builds the date axis even though by_date_ already
  // starts true.
  SetByDate(true);
  ClearSeries();
}

void TDBChart::ClearSeries() {
  for (int i = 0; i < kSeries; ++i) {
    series_[static_cast<size_t>(i)]->clear();
    points_[static_cast<size_t>(i)].clear();
    series_[static_cast<size_t>(i)]->setVisible(false);
    for (QLegendMarker* m : chart()->legend()->markers(series_[static_cast<size_t>(i)])) m->setVisible(false);
    // Both flags are set together here and in SetSeries.
    active_[static_cast<size_t>(i)] = in_legend_[static_cast<size_t>(i)] = false;
  }
  Rescale();
}

// Example: TDateTime 25570.5 gives (25570.5 − 25569) × 86400000 = 129600000 ms, noon on the second
// day of the Unix epoch.
double TDBChart::ChartX(double x) const { return by_date_ ? (x - kUnixEpochDays) * kMsPerDay : x; }

void TDBChart::SetSeries(const PlotSeries& ps) {
  // An index outside 0..7 is ignored without any message.
  if (ps.Index < 0 || ps.Index >= kSeries) return;
  const size_t i = static_cast<size_t>(ps.Index);
  auto& pts = points_[i];
  pts = ps.Points;
  // stable_sort keeps points with equal X in their given order; points_ keeps raw X so that
  // SetByDate can convert it again.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QPointF> q;
  q.reserve(static_cast<qsizetype>(pts.size()));
  for (const auto& [x, y] : pts) q.append(QPointF(ChartX(x), y));
  QLineSeries* s = series_[i];
  s->setName(QString::fromStdString(ps.Title));
  s->replace(q);
  s->setVisible(true);
  for (QLegendMarker* m : chart()->legend()->markers(s)) m->setVisible(true);
  active_[i] = in_legend_[i] = true;
  Rescale();
}

void TDBChart::SetTitle(const std::string& title) { chart()->setTitle(QString::fromStdString(title)); }
std::string TDBChart::Title() const { return chart()->title().toStdString(); }

void TDBChart::SetByDate(bool byDate) {
  QChart* c = chart();
  // Returns early only when an axis exists and its kind is unchanged.
  if (axis_x_ && byDate == by_date_) return;
  by_date_ = byDate;
  if (axis_x_) {
    // Series are detached before the axis is removed and deleted, so that none keeps the deleted
    // axis.
    for (QLineSeries* s : series_) s->detachAxis(axis_x_);
    c->removeAxis(axis_x_);
    delete axis_x_;
  }
  if (byDate) {
    auto* a = new QDateTimeAxis(c);
    a->setFormat("yyyy-MM-dd");
    a->setLabelsAngle(-45);
    axis_x_ = a;
  } else {
    auto* a = new QValueAxis(c);
    a->setLabelsVisible(false);
    axis_x_ = a;
  }
  c->addAxis(axis_x_, Qt::AlignBottom);
  for (QLineSeries* s : series_) s->attachAxis(axis_x_);
  // Points already there move to the new axis' scale.
  for (int i = 0; i < kSeries; ++i) {
    QList<QPointF> q;
    for (const auto& [x, y] : points_[static_cast<size_t>(i)]) q.append(QPointF(ChartX(x), y));
    series_[static_cast<size_t>(i)]->replace(q);
  }
  Rescale();
}

void TDBChart::Rescale() {
  // These infinities survive only when there are no points at all, which the checks below rely on.
  double xmin = INFINITY, xmax = -INFINITY;
  double ymin[2] = {INFINITY, INFINITY}, ymax[2] = {-INFINITY, -INFINITY};
  for (int i = 0; i < kSeries; ++i) {
    for (const auto& [x, y] : points_[static_cast<size_t>(i)]) {
      xmin = std::min(xmin, ChartX(x));
      xmax = std::max(xmax, ChartX(x));
      ymin[i % 2] = std::min(ymin[i % 2], y);
      ymax[i % 2] = std::max(ymax[i % 2], y);
    }
  }
  // Example: lo = hi = 5 with pad 1 becomes 4..6, then the 5% margin gives 3.9..6.1; no points
  // gives 0..1, then −0.05..1.05.
  auto range = [](double& lo, double& hi, double pad) {
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    if (hi - lo < 1e-9) lo -= pad, hi += pad;
    const double m = (hi - lo) * 0.05;
    lo -= m;
    hi += m;
  };
  if (by_date_) {
    auto* axis = static_cast<QDateTimeAxis*>(axis_x_);
    // No rows: no dates to label (an empty axis would count from the start of the epoch).
    axis->setLabelsVisible(std::isfinite(xmin));
    if (!std::isfinite(xmin)) {
      xmin = 0;
      xmax = kMsPerDay;
    } else if (xmax - xmin < kMsPerDay) {
      // One day's rows: the day before, the day and the day after, each named once.
      const double day = std::floor(xmin / kMsPerDay) * kMsPerDay;
      xmin = day - kMsPerDay / 2;
      xmax = day + kMsPerDay * 1.5;
    } else {
      range(xmin, xmax, kMsPerDay / 2);
    }
    // Labels a day or more apart are dates; closer ones carry the time of day, so that no
    // two labels read the same.
    const int ticks = xmax - xmin < 3 * kMsPerDay ? 3 : 5;
    axis->setTickCount(ticks);
    axis->setFormat((xmax - xmin) / (ticks - 1) < kMsPerDay * 0.999 ? "yyyy-MM-dd hh:mm" : "yyyy-MM-dd");
    axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(xmin)),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(xmax)));
  } else {
    range(xmin, xmax, 1);
    static_cast<QValueAxis*>(axis_x_)->setRange(xmin, xmax);
  }
  range(ymin[0], ymax[0], 1);
  range(ymin[1], ymax[1], 1);
  axis_left_->setRange(ymin[0], ymax[0]);
  axis_right_->setRange(ymin[1], ymax[1]);
}

std::vector<std::string> TDBChart::DateLabels() const {
  std::vector<std::string> labels;
  const auto* axis = qobject_cast<const QDateTimeAxis*>(axis_x_);
  // qobject_cast gives null while X is a running number.
  if (!axis || !axis->labelsVisible()) return labels;
  const qint64 lo = axis->min().toMSecsSinceEpoch(), hi = axis->max().toMSecsSinceEpoch();
  const int ticks = axis->tickCount();
  for (int k = 0; k < ticks; ++k) {
    // Multiplying before dividing keeps the tick positions exact in integer milliseconds.
    const qint64 at = lo + (hi - lo) * k / (ticks - 1);
    labels.push_back(QDateTime::fromMSecsSinceEpoch(at).toString(axis->format()).toStdString());
  }
  return labels;
}

// at() throws std::out_of_range for an index outside 0..7.
bool TDBChart::SeriesActive(int series) const { return active_.at(static_cast<size_t>(series)); }
bool TDBChart::SeriesInLegend(int series) const { return in_legend_.at(static_cast<size_t>(series)); }

std::string TDBChart::SeriesTitle(int series) const { return series_.at(static_cast<size_t>(series))->name().toStdString(); }

QPoint TDBChart::PointPosition(int series, int point) const {
  const auto& p = points_.at(static_cast<size_t>(series)).at(static_cast<size_t>(point));
  const QPointF scene = chart()->mapToPosition(QPointF(ChartX(p.first), p.second), series_.at(static_cast<size_t>(series)));
  // mapToPosition gives chart coordinates; these go to the scene and from there into the view's
  // widget coordinates.
  return mapFromScene(chart()->mapToScene(scene));
}

void TDBChart::SeriesClicked(int series, const QPointF& where) {
  // The click reports a place on the line; the point meant is the nearest one on the screen.
  const auto& pts = points_[static_cast<size_t>(series)];
  if (pts.empty()) return;
  QLineSeries* s = series_[static_cast<size_t>(series)];
  const QPointF at = chart()->mapToPosition(where, s);
  int best = 0;
  double dist = INFINITY;
  for (size_t k = 0; k < pts.size(); ++k) {
    const QPointF p = chart()->mapToPosition(QPointF(ChartX(pts[k].first), pts[k].second), s);
    const double d = std::hypot(p.x() - at.x(), p.y() - at.y());
    // Only a strictly shorter distance wins, so a tie keeps the earlier point.
    if (d < dist) dist = d, best = static_cast<int>(k);
  }
  emit ClickSeries(series, best);
}

QImage TDBChart::Render(int width, int height) {
  QImage img(width, height, QImage::Format_RGB888);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize old = size();
  // The view is resized to the image for the drawing so that the chart is laid out at that size,
  // and given back its old size afterwards.
  if (old != QSize(width, height)) resize(width, height);
  render(&p, QRectF(0, 0, width, height), rect());
  p.end();
  if (old != QSize(width, height)) resize(old);
  return img;
}

}  // namespace archive
