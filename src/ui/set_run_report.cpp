/*
 * Builds what the window shows when a set run ends. The run's summary lines and tally are
 * converted to code page 936. For a run that was not stopped, it also looks for a baseline file
 * beside the set file and, when that file loads, adds a comparison table. It then writes an HTML
 * page, either the comparison's page or the plain report of this one run, to a temporary file that
 * is kept.
 */
#include "ui/set_run_report.h"

#include <QDir>
#include <QTemporaryFile>

#include "codec/codec.h"
#include "compare/compare_report.h"
#include "sets/baseline.h"
#include "sets/set_reports.h"

namespace orvek {

// replace_extension drops only the last extension, so "a.b.toml" gives "a.b.baseline.toml"; a name
// without an extension simply gets the suffix appended.
std::filesystem::path BaselineBeside(const std::filesystem::path& setFile) {
    std::filesystem::path baseline = setFile;
    baseline.replace_extension();
    baseline += ".baseline.toml";
    return baseline;
}

SetRunEnding EndSetRun(const sets::SetRun& run, bool stopped, std::size_t started) {
    SetRunEnding ending;
    const sets::RunSummary summary = sets::SummarizeRun(run, stopped, started, sets::RunWords::kWindow);
    for (const std::string& line : summary.lines) ending.lines.push_back(Utf8ToGbkText(line));
    ending.tally = Utf8ToGbkText(summary.tally);
    // A stopped run gets only its summary: no comparison and no report file, so `report` stays
    // empty.
    if (stopped) return ending;
    std::string page;
    const std::filesystem::path baselineFile = BaselineBeside(run.set.file);
    std::error_code status;
    // The error_code overload keeps a missing or unreadable path from throwing; either case counts
    // as no baseline.
    if (std::filesystem::is_regular_file(baselineFile, status)) {
        auto baseline = sets::LoadBaseline(baselineFile);
        if (const auto* error = baseline.failed()) {
            // 基线无法读取 (the baseline cannot be read)
            ending.lines.push_back(Utf8ToGbkText("\xe5\x9f\xba\xe7\xba\xbf\xe6\x97\xa0\xe6\xb3\x95\xe8\xaf\xbb\xe5\x8f\x96 (baseline): " +
                                                 error->reason));
        } else {
            const compare::Comparison comparison = compare::AgainstBaseline(
                (*baseline), "baseline " + PathUtf8(baselineFile.filename()), run);
            ending.lines.push_back("");
            // 与基线比较 (compared with the baseline)
            ending.lines.push_back(Utf8ToGbkText("\xe4\xb8\x8e\xe5\x9f\xba\xe7\xba\xbf\xe6\xaf\x94\xe8\xbe\x83 (compared with " +
                                                 comparison.a + "):"));
            const std::string table = compare::ComparisonTable(comparison);
            // Each newline-separated row becomes its own log line; when find gives npos, substr
            // takes the rest and the loop ends, so a trailing newline adds no empty line. "x\ny"
            // gives "x", "y".
            for (std::size_t start = 0; start < table.size();) {
                const std::size_t end = table.find('\n', start);
                ending.lines.push_back(Utf8ToGbkText(table.substr(start, end - start)));
                start = end == std::string::npos ? table.size() : end + 1;
            }
            ending.tally += Utf8ToGbkText(", baseline: " + std::to_string(compare::DifferentRequests(comparison)) +
                                          " different");
            // The comparison's page holds both answers of every request.
            page = compare::ComparisonHtml(comparison);
        }
    }
    // The page is still empty when there is no baseline file or it failed to load; the plain
    // report is used then.
    if (page.empty()) page = sets::HtmlReport(std::span(&run, 1));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/TestOrvek-XXXXXX.html"));
    // The file must outlive this QTemporaryFile, which is destroyed on return, so that the browser
    // can still open it.
    file.setAutoRemove(false);
    // A short write or a failed flush counts as failure, and `report` then stays empty.
    if (file.open() && file.write(page.data(), static_cast<qint64>(page.size())) == static_cast<qint64>(page.size()) &&
        file.flush()) {
        ending.report = QDir::toNativeSeparators(file.fileName()).toStdString();
        // 报告 (report)
        ending.lines.push_back(Utf8ToGbkText("\xe6\x8a\xa5\xe5\x91\x8a (report): " + ending.report));
    } else {
        // 报告无法写入 (the report could not be written)
        ending.lines.push_back(Utf8ToGbkText("\xe6\x8a\xa5\xe5\x91\x8a\xe6\x97\xa0\xe6\xb3\x95\xe5\x86\x99\xe5\x85\xa5 (the report could not be written): " +
                                             QDir::toNativeSeparators(file.fileName()).toStdString() + " " +
                                             file.errorString().toStdString()));
    }
    return ending;
}

}  // namespace orvek
