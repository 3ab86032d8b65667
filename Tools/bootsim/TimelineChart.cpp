/*
 * Turns a list of timeline bars into either a text table or an SVG chart. Both forms first split
 * the bars into phases and fixed waits. Phases keep their input order, one row each; waits are
 * summed and drawn together in one last row. The chart maps time linearly, from 0 to the latest
 * bar end, onto a fixed-width area right of the labels, with tick lines spaced by TickStep.
 * WriteTimeline picks the form by its destination.
 */
#include "TimelineChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "SvgFile.h"

namespace bootsim {
namespace {

// Layout in SVG pixels: the label column, the chart area, the row height, the top of the first
// row, and the title's left margin.
constexpr int mLabelWidth = 330;
constexpr int mChartWidth = 600;
constexpr int mRow = 22;
constexpr int mTop = 46;
constexpr int mMargin = 12;

double Seconds(uint64_t ns) { return double(ns) / 1e9; }

struct Split {
  std::vector<TimelineBar> phases;
  std::vector<TimelineBar> waits;
  uint64_t waitedNs = 0;
};

Split SplitBars(const std::vector<TimelineBar> &bars) {
  Split split;
  for (const TimelineBar &bar : bars) {
    if (!bar.wait) {
      split.phases.push_back(bar);
      continue;
    }
    split.waits.push_back(bar);
    // Relies on endNs >= startNs for each wait; the unsigned difference is summed as it stands.
    split.waitedNs += bar.endNs - bar.startNs;
  }
  return split;
}

// The colour of a phase by what it does.
std::string Colour(const TimelineBar &bar) {
  // A failed bar is red whatever its name. Otherwise the first prefix in the table that the name
  // starts with wins, so order matters: "package streaming" is listed before "package" to keep its
  // own colour.
  if (bar.failed) return "#e15759";
  struct Kind {
    const char *prefix;
    const char *colour;
  } const kinds[] = {
      {"source", "#4e79a7"},      {"package streaming", "#59a14f"}, {"CRC", "#edc948"},
      {"RPS file check", "#edc948"}, {"FPGA", "#b07aa1"},          {"BIOS", "#ff9da7"},
      {"extended BIOS", "#ff9da7"}, {"base BIOS", "#ff9da7"},      {"OS image", "#f28e2b"},
      {"hand-over", "#76b7b2"},     {"OS start", "#76b7b2"},       {"reset", "#9c755f"},
      {"package", "#8cd17d"},
  };
  for (const Kind &kind : kinds) {
    // rfind at position 0 is a starts-with test.
    if (bar.name.rfind(kind.prefix, 0) == 0) return kind.colour;
  }
  return "#bab0ac";
}

// A tick step of 1, 2 or 5 times a power of ten giving about eight ticks.
double TickStep(double seconds) {
  // Example: 3.2 s gives raw 0.4 and power 0.1. Neither 0.1 nor 0.2 reaches 0.4, and 0.5 is the
  // first that does, so ticks fall every 0.5 s, seven of them from 0 to 3.0. The 1e-6 floor keeps
  // log10 away from zero.
  double raw = std::max(seconds, 1e-6) / 8;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

}  // namespace

std::string TimelineTable(const std::vector<TimelineBar> &bars) {
  Split split = SplitBars(bars);
  // Right-aligned columns ten characters wide; after the phases come the count and total of the
  // fixed waits, then one line per wait.
  std::string table = fmt::format("{:>10}  {:>10}  {}\n", "start", "duration", "phase");
  for (const TimelineBar &bar : split.phases) {
    table += fmt::format("{:>9.6f}s  {:>9.6f}s  {}{}\n", Seconds(bar.startNs), Seconds(bar.endNs - bar.startNs),
                         bar.name, bar.failed ? "  FAILED" : "");
  }
  table += fmt::format("fixed waits: {} totalling {:.6f}s\n", split.waits.size(), Seconds(split.waitedNs));
  for (const TimelineBar &wait : split.waits) {
    table += fmt::format("{:>9.6f}s  {:>9.6f}s  fixed wait\n", Seconds(wait.startNs), Seconds(wait.endNs - wait.startNs));
  }
  return table;
}

std::string TimelineSvg(const std::vector<TimelineBar> &bars, const std::string &title) {
  Split split = SplitBars(bars);
  // Starting at 1 ns keeps the divisions by endNs defined for an empty list or bars that all end
  // at 0.
  uint64_t endNs = 1;
  for (const TimelineBar &bar : bars) endNs = std::max(endNs, bar.endNs);
  double total = Seconds(endNs);
  auto x = [&](uint64_t ns) { return mLabelWidth + double(ns) / double(endNs) * mChartWidth; };
  // One row per phase, plus the waits' row.
  int rows = int(split.phases.size()) + 1;
  int width = mLabelWidth + mChartWidth + 90;
  int height = mTop + rows * mRow + 40;

  std::string svg = fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='{}' height='{}' viewBox='0 0 {} {}' "
      "font-family='sans-serif' font-size='12'>\n<rect width='100%' height='100%' fill='#fff'/>\n"
      "<text x='{}' y='22' font-size='15' font-weight='bold'>{}</text>\n",
      width, height, width, height, mMargin, XmlEscaped(title));
  // Time axis: a line per tick across every row.
  double step = TickStep(total);
  int axisY = mTop + rows * mRow + 4;
  // The 1e-9 slack lets a tick land on the end time despite rounding in the repeated additions.
  for (double t = 0; t <= total + 1e-9; t += step) {
    double tx = mLabelWidth + t / total * mChartWidth;
    svg += fmt::format("<line x1='{:.1f}' y1='{}' x2='{:.1f}' y2='{}' stroke='#e4e4e4'/>"
                       "<text x='{:.1f}' y='{}' text-anchor='middle' fill='#555'>{:g} s</text>\n",
                       tx, mTop - 4, tx, axisY, tx, axisY + 14, t);
  }
  int row = 0;
  for (const TimelineBar &bar : split.phases) {
    int y = mTop + row++ * mRow;
    // A bar is at least 1.5 px wide, so a zero-length phase still shows.
    double x0 = x(bar.startNs), x1 = std::max(x(bar.endNs), x0 + 1.5);
    std::string duration = fmt::format("{:.3f} s{}", Seconds(bar.endNs - bar.startNs), bar.failed ? " failed" : "");
    svg += fmt::format("<text x='{}' y='{}' text-anchor='end'{}>{}</text>\n", mLabelWidth - 8, y + 15,
                       bar.failed ? " fill='#c00'" : "", XmlEscaped(bar.name));
    svg += fmt::format("<rect x='{:.1f}' y='{}' width='{:.1f}' height='{}' rx='2' fill='{}'><title>{}: {}</title></rect>\n",
                       x0, y + 3, x1 - x0, mRow - 6, Colour(bar), XmlEscaped(bar.name), duration);
    // The figure inside a wide bar, beside a narrow one.
    bool inside = x1 - x0 > 7.0 * double(duration.size());
    svg += fmt::format("<text x='{:.1f}' y='{}'{}>{}</text>\n", inside ? x0 + 4 : x1 + 4, y + 15,
                       inside ? " fill='#fff'" : " fill='#333'", duration);
  }
  int y = mTop + row * mRow;
  svg += fmt::format("<text x='{}' y='{}' text-anchor='end'>fixed waits ({}, {:.3f} s)</text>\n", mLabelWidth - 8,
                     y + 15, split.waits.size(), Seconds(split.waitedNs));
  for (const TimelineBar &wait : split.waits) {
    // Waits get a 1 px minimum width and share the last row as plain dark rectangles, with their
    // start and length in the tooltip.
    double x0 = x(wait.startNs), x1 = std::max(x(wait.endNs), x0 + 1.0);
    svg += fmt::format("<rect x='{:.1f}' y='{}' width='{:.1f}' height='{}' fill='#555'><title>fixed wait at {:.3f} s: "
                       "{:.3f} s</title></rect>\n",
                       x0, y + 3, x1 - x0, mRow - 6, Seconds(wait.startNs), Seconds(wait.endNs - wait.startNs));
  }
  svg += "</svg>\n";
  return svg;
}

bool WriteTimeline(const std::string &destination, const std::vector<TimelineBar> &bars, const std::string &title) {
  // Flushing first puts all earlier stdout text out before a possible stderr message from
  // WriteSvgFile.
  std::fflush(stdout);
  // For "-" no SVG is built and nothing is written to a file.
  if (destination == "-") {
    fmt::print("{}", TimelineTable(bars));
    return true;
  }
  if (!WriteSvgFile(destination, TimelineSvg(bars, title))) return false;
  fmt::print("bootsim: timeline: {}\n", destination);
  return true;
}

}  // namespace bootsim
