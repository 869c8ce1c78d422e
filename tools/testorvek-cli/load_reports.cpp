/*
 * Formats a load run's LoadResult for the terminal and as JSON. TextReport writes the summary
 * lines and then a fixed-width latency table, one row per request name plus an "all" row.
 * JsonReport writes totals, per-name stats and a per-second series. Per-name figures are matched
 * to planned.plan.names by index, so result.names must follow the plan's order. Ms and Thousands
 * are shared with the other reports.
 */
#include "testorvek-cli/load_reports.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "codec/codec.h"
#include "reports/report_text.h"
#include "testorvek-cli/cli_text.h"

namespace orvek::cli {
namespace {

// These are the percentiles of the JSON stats. Written with %g they become the keys "p50", "p90",
// "p99" and "p99.9".
constexpr double kPercentiles[] = {50, 90, 99, 99.9};

// A row of the latency table: within 80 columns, a name wider than its
// column on a line of its own above the figures.
constexpr std::size_t kNameColumns = 26;
// With the 26-column name, the widths add up to 26 + 10 + 8 + 5 × 7 = 79 columns.
constexpr char kLatencyColumns[] = " %9s %7s %6s %6s %6s %6s %6s";

// Milliseconds in at most six characters up to 1,000 s: fewer decimals as
// they grow (the JSON report keeps two).
std::string ColumnMs(std::uint64_t microseconds) {
    const double ms = static_cast<double>(microseconds) / 1000.0;
    char text[32];
    // 1,250 us gives 1.25 ms and "1.25". 150,000 us gives "150.0". 1,234,567 us gives 1234.567 ms
    // and "1235".
    std::snprintf(text, sizeof text, "%.*f", ms < 100 ? 2 : ms < 1000 ? 1 : 0, ms);
    return text;
}

std::string LatencyRow(const std::string& name, const load::NameStats& stats) {
    const std::string row = sets::Padded(name, kNameColumns);
    char numbers[160];
    const load::LatencyHistogram& h = stats.latency;
    // The failed column adds unmet expectations to the error count, so an answer with a wrong code
    // and a request with no answer both count.
    std::snprintf(numbers, sizeof numbers, kLatencyColumns, Thousands(stats.requests()).c_str(),
                  Thousands(stats.unmet + stats.errorCount()).c_str(), ColumnMs(h.Percentile(50)).c_str(),
                  ColumnMs(h.Percentile(90)).c_str(), ColumnMs(h.Percentile(99)).c_str(),
                  ColumnMs(h.Percentile(99.9)).c_str(), ColumnMs(h.max()).c_str());
    // Width is measured in GBK bytes, so each Chinese character takes two columns. A wider name
    // leaves its figures on the next line, indented to the first figure column.
    if (Utf8ToGbkText(name).size() > kNameColumns) return row + "\n" + std::string(kNameColumns, ' ') + numbers + "\n";
    return row + numbers + "\n";
}

std::string LatencyHeading() {
    char heading[160];
    std::snprintf(heading, sizeof heading, kLatencyColumns, "requests", "failed", "p50", "p90", "p99", "p99.9", "max");
    return sets::Padded("latency (ms)", kNameColumns) + heading + "\n";
}

std::string JsonStats(const load::NameStats& stats) {
    std::ostringstream json;
    json << "{\"requests\": " << stats.requests() << ", \"not_sent\": " << stats.notSent << ", \"met\": " << stats.met << ", \"unmet\": " << stats.unmet
         << ", \"codes\": {";
    bool first = true;
    for (const auto& [code, count] : stats.codes) {
        json << (first ? "" : ", ") << "\"" << code << "\": " << count;
        first = false;
    }
    json << "}, \"errors\": {";
    // Every ErrorKind index gets a key, even with a zero count, so the set of keys is the same in
    // every run.
    for (std::size_t kind = 0; kind < stats.errors.size(); ++kind) {
        json << (kind == 0 ? "" : ", ") << JsonText(load::ErrorName(static_cast<load::ErrorKind>(kind))) << ": "
             << stats.errors[kind];
    }
    json << "}, \"latency_ms\": {";
    for (const double p : kPercentiles) {
        char key[16];
        std::snprintf(key, sizeof key, "p%g", p);
        // The trailing separator is always followed by "mean", so the object stays valid JSON.
        json << "\"" << key << "\": " << Ms(stats.latency.Percentile(p)) << ", ";
    }
    // The mean is cut to whole microseconds before it is converted to milliseconds.
    json << "\"mean\": " << Ms(static_cast<std::uint64_t>(stats.latency.mean())) << ", \"max\": "
         << Ms(stats.latency.max()) << "}}";
    return json.str();
}

}  // namespace

std::string Ms(std::uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(microseconds) / 1000.0);
    return text;
}

std::string Thousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from it to the end.
        // "1234567" gets commas before index 1 (6 left) and index 4 (3 left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string TextReport(const Planned& planned, const load::LoadResult& result) {
    std::ostringstream text;
    // A run of zero seconds reports a rate of 0 instead of dividing by zero.
    const double rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    char line[256];
    std::snprintf(line, sizeof line, "%s requests in %.2f s: %.0f requests/s; testorvek-cli used %.1f us of CPU a request\n",
                  Thousands(result.all.requests()).c_str(), result.seconds, rate,
                  result.all.requests() > 0 ? result.cpuSeconds * 1e6 / static_cast<double>(result.all.requests()) : 0.0);
    text << line;
    text << "result codes:";
    if (result.all.codes.empty()) text << " none";
    for (const auto& [code, count] : result.all.codes) text << "  " << code << ": " << Thousands(count);
    text << "\nexpectations: " << Thousands(result.all.met) << " met, " << Thousands(result.all.unmet) << " not\n";
    text << "no answer:";
    // Each error kind is listed, zero counts included.
    for (std::size_t kind = 0; kind < result.all.errors.size(); ++kind) {
        text << (kind == 0 ? " " : ", ") << load::ErrorName(static_cast<load::ErrorKind>(kind)) << " "
             << Thousands(result.all.errors[kind]);
    }
    if (result.all.notSent > 0) {
        text << "\nnot sent: " << Thousands(result.all.notSent) << " (no socket could be made)";
    }
    text << "\n" << LatencyHeading();
    // Rows take their names from the plan by index.
    for (std::size_t i = 0; i < result.names.size(); ++i) text << LatencyRow(planned.plan.names[i], result.names[i]);
    // With a single name, the "all" row would repeat it, so it is shown only for two or more
    // names.
    if (result.names.size() > 1) text << LatencyRow("all", result.all);
    return text.str();
}

std::string JsonReport(const Planned& planned, const LoadCommand& command, const load::LoadResult& result) {
    std::ostringstream json;
    const double rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    json << "{\"terminals\": " << planned.terminals << ", \"threads\": " << result.threads
         << ", \"concurrency\": " << command.concurrency << ", \"target_rate\": " << command.rate
         << ", \"seconds\": " << result.seconds << ", \"rate\": " << rate << ", \"cpu_us_per_request\": "
         << (result.all.requests() > 0 ? result.cpuSeconds * 1e6 / static_cast<double>(result.all.requests()) : 0.0)
         << ",\n \"all\": " << JsonStats(result.all) << ",\n \"requests\": [";
    for (std::size_t i = 0; i < result.names.size(); ++i) {
        json << (i == 0 ? "\n  " : ",\n  ") << "{\"name\": " << JsonText(planned.plan.names[i])
             << ", \"stats\": " << JsonStats(result.names[i]) << "}";
    }
    // A second each: answered, without answer, result codes, latency percentiles.
    json << "\n],\n \"series\": [";
    for (std::size_t i = 0; i < result.series.size(); ++i) {
        const load::SecondStats& second = result.series[i];
        json << (i == 0 ? "\n  " : ",\n  ") << "{\"answered\": " << second.answered << ", \"failed\": " << second.failed
             << ", \"unmet\": " << second.unmet << ", \"connections\": " << second.connections << ", \"codes\": {";
        bool first = true;
        for (const auto& [code, count] : second.codes) {
            json << (first ? "" : ", ") << "\"" << code << "\": " << count;
            first = false;
        }
        // The per-second entries carry p50, p95 and p99, a different set from the totals'
        // kPercentiles.
        json << "}, \"p50\": " << Ms(second.Percentile(50)) << ", \"p95\": " << Ms(second.Percentile(95))
             << ", \"p99\": " << Ms(second.Percentile(99)) << "}";
    }
    json << "\n]}\n";
    return json.str();
}

}  // namespace orvek::cli
