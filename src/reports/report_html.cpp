/*
 * Builds the pieces of the HTML reports. HtmlPage wraps an HTML body in a page that carries kStyle
 * inline and an optional inline script. SvgLineChart and SvgBars each return self-contained SVG on
 * an 860 by 220 canvas, scaling values into a plot area inside fixed margins. Number formats every
 * coordinate and numeric label, and caller text passes through XmlText. The functions share no
 * state; the caller puts the charts into the body it gives HtmlPage.
 */
#include "reports/report_html.h"

#include <algorithm>
#include <cstdio>

#include "reports/report_text.h"

namespace orvek {
namespace {

// Rows classed different or failed, and those classed same or ok, get a coloured left border on
// their first cell; .hidden hides an element.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222}h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.5em}"
    "table{border-collapse:collapse;width:100%}th,td{border:1px solid #ccc;padding:4px 8px;text-align:left;"
    "vertical-align:top}th{background:#f0f0f0}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr.different>td:first-child,tr.failed>td:first-child{border-left:4px solid #c0392b}"
    "tr.same>td:first-child,tr.ok>td:first-child{border-left:4px solid #27ae60}ul{margin:0;padding-left:1.2em}"
    ".sides{display:flex;gap:8px}.sides>div{flex:1;min-width:0}pre{background:#fafafa;padding:6px;margin:0;"
    "white-space:pre-wrap;word-break:break-all;font-size:.85em}mark{background:#ffd6d6}"
    ".summary{font-size:1.1em}.hidden{display:none}svg{background:#fff;border:1px solid #ddd;margin:4px 0}"
    "svg text{font-size:11px;fill:#444}dl{display:grid;grid-template-columns:max-content auto;gap:2px 12px}"
    "dt{font-weight:bold}dd{margin:0}";

// Series k takes colour k modulo 8, so a ninth series repeats the first colour.
const char* const kColours[] = {"#2e86de", "#e67e22", "#c0392b", "#27ae60", "#8e44ad", "#16a085", "#7f8c8d", "#d35400"};

// Values of 100 or more, and whole values, get no decimals; others get two: 3 gives "3", 2.5 gives
// "2.50", 150.7 gives "151".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 || value == static_cast<long long>(value) ? "%.0f" : "%.2f", value);
    return text;
}

}  // namespace

// The title is escaped, but body and script go in as they are, so both must already be valid HTML
// and script.
std::string HtmlPage(const std::string& title, const std::string& body, const std::string& script) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + XmlText(title) +
                       "</title><style>" + kStyle + "</style></head><body>\n" + body;
    if (!script.empty()) page += "<script>" + script + "</script>\n";
    return page + "</body></html>\n";
}

std::string SvgLineChart(const std::string& title, const std::string& unit, const std::vector<ChartSeries>& series) {
    // The plot area is 860-60-10 = 790 wide and 220-24-30 = 166 high.
    constexpr double kWidth = 860, kHeight = 220, kLeft = 60, kRight = 10, kTop = 24, kBottom = 30;
    // The x scale follows the longest series; a shorter series ends early instead of being
    // stretched.
    std::size_t seconds = 0;
    double top = 0;
    for (const ChartSeries& s : series) {
        seconds = std::max(seconds, s.values.size());
        for (const double v : s.values) top = std::max(top, v);
    }
    // With no series or no positive value the top is 1, so y never divides by zero; a highest
    // value of 50 gives a top of 55.
    top = top <= 0 ? 1 : top * 1.1;  // room above the highest
    const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    // Points are spaced evenly so that index seconds-1 sits at the right edge: with 11 seconds,
    // point 5 lands at 60 + 395 = 455. With one value or none, every point sits at the left edge.
    const auto x = [&](std::size_t i) { return kLeft + (seconds <= 1 ? 0.0 : plotWidth * static_cast<double>(i) / static_cast<double>(seconds - 1)); };
    // Zero maps to the plot's bottom at 190 and the top to 24: with top 55, a value of 27.5 lands
    // at 24 + 83 = 107.
    const auto y = [&](double v) { return kTop + plotHeight * (1.0 - v / top); };
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) + "\" role=\"img\"><title>" +
                      XmlText(title) + "</title><text x=\"" + Number(kLeft) + "\" y=\"15\" font-weight=\"bold\">" +
                      XmlText(title) + "</text>";
    // Axes: 0 and the top on the left, the first and last second below.
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(kLeft) + "\" y2=\"" +
           Number(kTop + plotHeight) + "\" stroke=\"#999\"/><line x1=\"" + Number(kLeft) + "\" y1=\"" +
           Number(kTop + plotHeight) + "\" x2=\"" + Number(kLeft + plotWidth) + "\" y2=\"" + Number(kTop + plotHeight) +
           "\" stroke=\"#999\"/>";
    // The right-hand label gives the longest series' length in seconds.
    svg += "<text x=\"4\" y=\"" + Number(kTop + 4) + "\">" + XmlText(Number(top) + " " + unit) + "</text><text x=\"4\" y=\"" +
           Number(kTop + plotHeight) + "\">0</text><text x=\"" + Number(kLeft) + "\" y=\"" + Number(kHeight - 8) +
           "\">0 s</text><text x=\"" + Number(kLeft + plotWidth - 40) + "\" y=\"" + Number(kHeight - 8) + "\">" +
           Number(static_cast<double>(seconds)) + " s</text>";
    // Legend entries start 200 right of the plot's left edge and advance by 24 plus 7 per byte of
    // the name, so "p95" moves the next entry by 45.
    double legend = kLeft + 200;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const char* colour = kColours[k % std::size(kColours)];
        std::string points;
        for (std::size_t i = 0; i < series[k].values.size(); ++i) {
            if (!points.empty()) points += ' ';
            char point[48];
            std::snprintf(point, sizeof point, "%.1f,%.1f", x(i), y(series[k].values[i]));
            points += point;
        }
        // data-points gives the count of values, so a reader need not parse the points list.
        svg += "<polyline class=\"series\" data-name=\"" + XmlText(series[k].name) + "\" data-points=\"" +
               std::to_string(series[k].values.size()) + "\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1.5\" points=\"" + points + "\"/>";
        svg += "<rect x=\"" + Number(legend) + "\" y=\"7\" width=\"10\" height=\"10\" fill=\"" + colour + "\"/><text x=\"" +
               Number(legend + 14) + "\" y=\"16\">" + XmlText(series[k].name) + "</text>";
        legend += 24 + 7 * static_cast<double>(series[k].name.size());
    }
    return svg + "</svg>\n";
}

std::string SvgBars(const std::string& title, const std::vector<std::pair<std::string, double>>& bars) {
    constexpr double kWidth = 860, kHeight = 220, kLeft = 60, kTop = 24, kBottom = 40;
    double top = 0;
    for (const auto& bar : bars) top = std::max(top, bar.second);
    // Only positive heights scale the bars; when every bar is zero or less, the top becomes 1.
    if (top <= 0) top = 1;
    const double plotHeight = kHeight - kTop - kBottom;
    // Each bar gets an equal share of 790: ten bars give 79 each. With no bars the step is 0 and
    // the loop does not run.
    const double step = bars.empty() ? 0 : (kWidth - kLeft - 10) / static_cast<double>(bars.size());
    std::string svg = "<svg class=\"bars\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(kHeight) + "\" role=\"img\"><title>" + XmlText(title) + "</title><text x=\"" + Number(kLeft) +
                      "\" y=\"15\" font-weight=\"bold\">" + XmlText(title) + "</text><text x=\"4\" y=\"" + Number(kTop + 4) +
                      "\">" + Number(top) + "</text>";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // There is no headroom, so the largest bar reaches the plot's top edge at y 24.
        const double height = plotHeight * bars[i].second / top;
        // Each bar starts 1 in from its slot and is 2 narrower than the step, leaving a 2-unit
        // gap, but it is never less than 1 wide.
        svg += "<rect class=\"bar\" x=\"" + Number(kLeft + step * static_cast<double>(i) + 1) + "\" y=\"" +
               Number(kTop + plotHeight - height) + "\" width=\"" + Number(std::max(1.0, step - 2)) + "\" height=\"" +
               Number(height) + "\" fill=\"#2e86de\"><title>" + XmlText(bars[i].first + ": " + Number(bars[i].second)) +
               "</title></rect>";
        // Up to 24 bars are all labelled; beyond that only every (n/12+1)-th is, so with 60 bars
        // indices 0, 6, …, 54 get labels.
        if (bars.size() <= 24 || i % (bars.size() / 12 + 1) == 0) {
            svg += "<text x=\"" + Number(kLeft + step * static_cast<double>(i)) + "\" y=\"" + Number(kHeight - 22) + "\">" +
                   XmlText(bars[i].first) + "</text>";
        }
    }
    return svg + "</svg>\n";
}

}  // namespace orvek
