/*
 * Builds a single HTML page for a finished load run. The page holds a list of the run's facts, a
 * table of per-request statistics, line charts over each second of the run, a latency histogram
 * and a table of failures by kind. Every text value passes through XmlText, and the charts and
 * bars come from SvgLineChart and SvgBars.
 */
#include "testorvek-cli/load_html.h"

#include <cstdio>
#include <map>

#include "reports/report_html.h"
#include "reports/report_text.h"

namespace orvek::cli {
namespace {

// Formats with snprintf into 32 chars, with two decimals by default.
std::string Fixed(double value, const char* format = "%.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Shows microseconds as milliseconds with two decimals: 1500 gives "1.50".
std::string MsOf(std::uint64_t microseconds) { return Fixed(static_cast<double>(microseconds) / 1000.0); }

std::string Cell(const std::string& text) { return "<td class=\"n\">" + XmlText(text) + "</td>"; }

// A row of the requests' table.
std::string StatsRow(const std::string& name, const load::NameStats& stats, double seconds) {
    // Failures join errors and unmet expectations. The last cell is requests per second over the
    // whole run, or 0 when the run took no time.
    const auto& l = stats.latency;
    std::string row = "<tr><td>" + XmlText(name) + "</td>" + Cell(std::to_string(stats.requests())) +
                      Cell(std::to_string(stats.errorCount() + stats.unmet)) + Cell(MsOf(l.min())) +
                      Cell(Fixed(l.mean() / 1000.0)) + Cell(MsOf(l.max()));
    for (const double p : {50.0, 90.0, 95.0, 99.0, 99.9}) row += Cell(MsOf(l.Percentile(p)));
    return row + Cell(Fixed(seconds > 0 ? static_cast<double>(stats.requests()) / seconds : 0, "%.1f")) + "</tr>\n";
}

}  // namespace

std::string LoadHtml(const LoadFacts& facts, const load::LoadResult& result) {
    std::string body = "<h1>TestOrvek load: " + XmlText(facts.source) + "</h1>\n<dl>";
    const auto fact = [&body](const char* name, const std::string& value) {
        body += std::string("<dt>") + name + "</dt><dd>" + XmlText(value) + "</dd>";
    };
    fact("server", facts.target);
    fact("started", facts.started);
    fact("terminals", std::to_string(facts.terminals));
    fact("model", facts.rate > 0 ? "open, " + Fixed(facts.rate, "%.0f") + " requests/s, at most " +
                                       std::to_string(facts.concurrency) + " at once"
                                 : std::to_string(facts.concurrency) + " connections");
    fact("threads", std::to_string(result.threads));
    fact("duration", Fixed(result.seconds) + " s");
    fact("requests", std::to_string(result.all.requests()) + " (" +
                         Fixed(result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0, "%.1f") +
                         " a second)");
    body += "</dl>\n<h2>Requests</h2>\n<table id=\"requests\"><thead><tr><th>request</th><th>count</th><th>failures</th>"
            "<th>min ms</th><th>mean ms</th><th>max ms</th><th>p50</th><th>p90</th><th>p95</th><th>p99</th><th>p99.9</th>"
            "<th>a second</th></tr></thead><tbody>\n";
    // Rows pair result.names with facts.names by index and stop at the shorter list.
    for (std::size_t i = 0; i < result.names.size() && i < facts.names.size(); ++i) {
        body += StatsRow(facts.names[i], result.names[i], result.seconds);
    }
    body += StatsRow("all", result.all, result.seconds) + "</tbody></table>\n<h2>Over time</h2>\n";

    ChartSeries rate{"requests", {}}, p50{"p50", {}}, p95{"p95", {}}, p99{"p99", {}}, failed{"no answer", {}},
        unmet{"expectation not met", {}}, connections{"in use", {}};
    // A first pass gathers every code seen in any second. Each code series then gets one value per
    // second, 0 where that second had none, and the map keeps the series in code order.
    std::map<std::int32_t, ChartSeries> codes;
    for (const load::SecondStats& second : result.series) {
        for (const auto& [code, count] : second.codes) codes.try_emplace(code, ChartSeries{"code " + std::to_string(code), {}});
    }
    std::array<std::uint64_t, load::SecondStats::kBins> histogram{};
    for (const load::SecondStats& second : result.series) {
        // A second's request count is its answered plus failed requests; latencies are turned from
        // microseconds into milliseconds.
        rate.values.push_back(static_cast<double>(second.answered + second.failed));
        p50.values.push_back(static_cast<double>(second.Percentile(50)) / 1000.0);
        p95.values.push_back(static_cast<double>(second.Percentile(95)) / 1000.0);
        p99.values.push_back(static_cast<double>(second.Percentile(99)) / 1000.0);
        failed.values.push_back(static_cast<double>(second.failed));
        unmet.values.push_back(static_cast<double>(second.unmet));
        connections.values.push_back(second.connections);
        for (auto& [code, series] : codes) {
            const auto found = second.codes.find(code);
            series.values.push_back(found == second.codes.end() ? 0.0 : static_cast<double>(found->second));
        }
        // The per-second latency bins are summed into one histogram for the whole run.
        for (std::size_t bin = 0; bin < histogram.size(); ++bin) histogram[bin] += second.latency[bin];
    }
    std::vector<ChartSeries> codeSeries;
    for (auto& [code, series] : codes) codeSeries.push_back(std::move(series));
    body += SvgLineChart("requests a second", "/s", {rate}) + SvgLineChart("latency a second", "ms", {p50, p95, p99}) +
            SvgLineChart("failures a second", "/s", {failed, unmet}) + SvgLineChart("result codes a second", "/s", codeSeries) +
            SvgLineChart("connections in use", "", {connections});
    // The histogram over the bins that hold answers, and those between them.
    std::size_t first = histogram.size(), last = 0;
    // first and last mark the lowest and highest non-empty bins, and empty bins between them stay
    // as zero bars. When every bin is empty, first stays at histogram.size() and the loop below
    // draws no bar.
    for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
        if (histogram[bin] == 0) continue;
        first = std::min(first, bin);
        last = bin;
    }
    std::vector<std::pair<std::string, double>> bars;
    for (std::size_t bin = first; bin <= last && first < histogram.size(); ++bin) {
        // Each bar is labelled with its bin's upper bound in milliseconds.
        bars.emplace_back("≤" + MsOf(load::SecondStats::BinTop(bin)) + " ms", static_cast<double>(histogram[bin]));
    }
    body += "<h2>Latency</h2>\n" + SvgBars("answers by latency", bars) + "<h2>Failures by kind</h2>\n<table id=\"failures\">"
            "<thead><tr><th>kind</th><th>count</th></tr></thead><tbody>\n";
    // Only kinds with a count get a row; unmet and unsent requests follow as rows of their own
    // when nonzero.
    for (std::size_t kind = 0; kind < static_cast<std::size_t>(load::ErrorKind::kCount); ++kind) {
        if (result.all.errors[kind] == 0) continue;
        body += "<tr><td>" + XmlText(load::ErrorName(static_cast<load::ErrorKind>(kind))) + "</td>" +
                Cell(std::to_string(result.all.errors[kind])) + "</tr>\n";
    }
    if (result.all.unmet > 0) body += "<tr><td>expectation not met</td>" + Cell(std::to_string(result.all.unmet)) + "</tr>\n";
    if (result.all.notSent > 0) body += "<tr><td>not sent (no socket)</td>" + Cell(std::to_string(result.all.notSent)) + "</tr>\n";
    body += "</tbody></table>\n";
    return HtmlPage("TestOrvek load " + facts.source, body);
}

}  // namespace orvek::cli
