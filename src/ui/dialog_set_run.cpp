// The dialog's Run Set: a request set run beside the form, each exchange
// shown in the log as it goes and kept as Send Data's are, and the run's
// table, comparison with its baseline and report at its end.
#include <QString>
#include <variant>

#include "codec/codec.h"
#include "results/progress_log.h"
#include "ui/gbk_qt.h"
#include "ui/history_panel.h"
#include "ui/interface_test_dialog.h"
#include "ui/message_box.h"
#include "ui/message_log.h"
#include "ui/set_run_controller.h"
#include "ui/set_run_report.h"

namespace orvek {

void InterfaceTestDialog::OnRunSet() {
    if (Busy()) return;
    const QString name = folders_.Ask(false, QStringLiteral("运行请求集(Run Set)"), &WindowState::setFolder);
    // The form's values below the set's, read and checked as Send Data reads them.
    if (name.isEmpty() || !ReadForm() || !setRun_->Read(name)) return;
    EnableCommands(false);  // Stop drops the read
}

void InterfaceTestDialog::StartSetRun(const QString& name, std::variant<sets::RequestSet, QString>& read) {
    if (const QString* error = std::get_if<QString>(&read)) {
        EnableCommands(true);
        // Its place is shown, and nothing is sent.
        ShowMessage(this, QStringLiteral("请求集有误(the set cannot be run):\n") + *error, MessageIcon::kWarning);
        return;
    }
    folders_.Remember(&WindowState::setFolder, name);
    sets::RequestSet& set = std::get<sets::RequestSet>(read);
    sets::RunSettings settings = SetRunController::Aim(set, form_, SetRunController::AskOver(this));
    settings.clock = clock_;
    if (!setRun_->Start(std::move(set), std::move(settings))) {
        EnableCommands(true);
        SetLog(AppendLogLine(logText_, kWorkerNotStartedLine));
        return;
    }
    warning_.clear();
    SetLog({});
}

void InterfaceTestDialog::SetRequestStarted(std::size_t index) {
    const sets::RequestSet& set = setRun_->run().set;
    SetLog(Utf8ToGbkText(sets::RequestHeading(set, index)));
    watch_.reset();
    history_->ShowNone();
    SetStatus(Utf8ToGbkText(sets::RunProgressText(set, index)));
}

void InterfaceTestDialog::SetRequestStage(const StageEvent& stage) {
    TakeStage(stage);
    SetStatus(Utf8ToGbkText(sets::RunProgressText(setRun_->run().set, setRun_->started() - 1)) + "  " +
              watch_->Running(steadyClock_()));
}

void InterfaceTestDialog::SetRequestDone(const sets::StepResult& result) {
    SetLog(AppendLogLine(logText_, Utf8ToGbkText("-> " + sets::VerdictWords(result, sets::RunWords::kWindow))));
    watch_.reset();  // its record came before it (requestKept)
}

void InterfaceTestDialog::FinishSetRun(bool stopped) {
    const sets::SetRun& run = setRun_->run();
    // The request on the wire when Stop came: kept as a stopped exchange is.
    if (stopped && watch_) StopExchange();
    const SetRunEnding ending = EndSetRun(run, stopped, setRun_->started());
    std::string log = logText_;
    if (!log.empty()) log = AppendLogLine(log, "");
    for (const std::string& line : ending.lines) log = AppendLogLine(log, line);
    SetLog(std::move(log));
    FinishStatus(ending.tally);
    ShowReport(ending.tally, ending.report);
    PlayTones(!stopped && sets::SetExitStatus(run.results) == 0 ? ToneSignal::kCompleted : ToneSignal::kFailure);
    emit setRunFinished();
}

// The report opens in the browser, and its place stays on the status line
// as a link: a desktop without a browser (or one that refuses) still has it.
void InterfaceTestDialog::ShowReport(const std::string& tally, const std::string& report) {
    report_ = QString::fromStdString(report);
    if (report_.isEmpty()) return;
    const QString words = FromGbk(tally) + (reportOpener_(report_) ? QStringLiteral("  报告 (report): ")
                                                                  : QStringLiteral("  浏览器没有打开报告 (no browser opened the report): "));
    ShowStatus(words + report_, true);
}

}  // namespace orvek
