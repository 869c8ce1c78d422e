// The pieces of the HTML reports (compare, run, load): one page that needs
// no network (style and charts inline, no script from elsewhere), and
// line charts and bars drawn as SVG when the page is written, so that a
// report reads the same in any browser, or printed.
#pragma once

#include <string>
#include <vector>

namespace orvek {

// A page of `body` (HTML) titled `title` (UTF-8), with the reports' style
// and, when given, a script of its own.
std::string HtmlPage(const std::string& title, const std::string& body, const std::string& script = {});

struct ChartSeries {
    std::string name;            // UTF-8, for the legend
    std::vector<double> values;  // one a second
};
// A line chart over seconds: one polyline a series, as many points as
// values (its data-points attribute says how many), the y axis from 0 to
// the largest value, in `unit`.
std::string SvgLineChart(const std::string& title, const std::string& unit, const std::vector<ChartSeries>& series);
// Bars: a label and a count each.
std::string SvgBars(const std::string& title, const std::vector<std::pair<std::string, double>>& bars);

}  // namespace orvek
