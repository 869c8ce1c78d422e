/*
 * Runs the test dialog: it reads and checks the request form, fills in sample payloads, sends one
 * exchange at a time through the relay, or runs a request set through the set-run controller, and
 * shows progress in the message log and the status line. Each exchange starts with BeginExchange,
 * which creates watch_. Stage events pass through watch_ to become log lines and a final status,
 * and EndExchange hands the outcome to the history panel. The constructor's order matters: the
 * settings go into form_, then the layout is built, then BindControls fills the control pointers
 * and groups that ConnectCommands and InitDialog use. A key filter turns shortcuts into the same
 * commands the buttons run.
 */
#include "ui/interface_test_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTimer>
#include <variant>

#include "codec/codec.h"
#include "journal/journal_record.h"
#include "request/assembly.h"
#include "request/form_input.h"
#include "results/exchange_files.h"
#include "results/http_message.h"
#include "results/progress_log.h"
#include "results/return_codes.h"
#include "settings/settings.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/control_ids.h"
#include "ui/dialog_keys.h"
#include "ui/exchange_relay.h"
#include "ui/gbk_qt.h"
#include "ui/history_panel.h"
#include "ui/limited_edits.h"
#include "ui/message_box.h"
#include "ui/message_log.h"
#include "ui/payload_files.h"
#include "ui/set_run_controller.h"
#include "ui/set_run_report.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvek {

// clock_ stamps sample payloads, and steadyClock_ times each exchange's stages.
InterfaceTestDialog::InterfaceTestDialog(std::filesystem::path moduleDirectory, QWidget* parent)
    : QDialog(parent),
      moduleDirectory_(std::move(moduleDirectory)),
      icon_(ApplicationIcon()),
      tones_(std::make_unique<AudioTonePlayer>()),
      clock_(CurrentLocalTime),
      steadyClock_([] { return std::chrono::steady_clock::now(); }),
      folders_(moduleDirectory_, this),
      relay_(new ExchangeRelay(this)),
      setRun_(new SetRunController(this)) {
    // LoadSettings, as the last step of construction.
    if (auto saved = LoadSettingsFile(SettingsPath(moduleDirectory_))) ApplySettings(form_, *saved);
    // Built before BindControls, which looks controls up by id and asks the layout for their
    // button groups.
    layout_.Build(*this, this);
    // Key presses delivered to the dialog itself now reach eventFilter, where shortcuts are
    // decided.
    installEventFilter(this);
    BindControls();
    ConnectCommands();
    InitDialog();
}

InterfaceTestDialog::~InterfaceTestDialog() = default;

bool InterfaceTestDialog::exchangeRunning() const { return relay_->running(); }
void InterfaceTestDialog::setExchangeStarter(Starter starter) { relay_->setStarter(std::move(starter)); }
bool InterfaceTestDialog::setRunning() const { return setRun_->running(); }
std::vector<KeptExchange> InterfaceTestDialog::history() const { return history_->SessionExchanges(); }
// A single exchange and a set run each count as busy, so Send is refused while either is under
// way.
bool InterfaceTestDialog::Busy() const { return relay_->running() || setRun_->running(); }

void InterfaceTestDialog::BindControls() {
    // Each cast relies on the layout having made that id's control of that class.
    hostEdit_ = static_cast<LimitedLineEdit*>(control(control::kHostEdit));
    portEdit_ = static_cast<LimitedLineEdit*>(control(control::kPortEdit));
    keyEdit_ = static_cast<LimitedLineEdit*>(control(control::kKeyEdit));
    pidEdit_ = static_cast<LimitedLineEdit*>(control(control::kPidEdit));
    cidEdit_ = static_cast<LimitedLineEdit*>(control(control::kCidEdit));
    payloadEdit_ = static_cast<LimitedPlainTextEdit*>(control(control::kPayloadEdit));
    urlEdit_ = static_cast<QLineEdit*>(control(control::kUrlEdit));
    md5Edit_ = static_cast<QLineEdit*>(control(control::kMd5Edit));
    logEdit_ = static_cast<QPlainTextEdit*>(control(control::kMessageLog));
    opList_ = static_cast<QComboBox*>(control(control::kOpList));
    sendButton_ = static_cast<QPushButton*>(control(control::kSendData));
    stopButton_ = static_cast<QPushButton*>(control(control::kStop));
    statusLine_ = static_cast<QLabel*>(control(control::kStatusLine));
    // The status line is a link only when ShowStatus is asked for one; clicking it hands report_
    // to reportOpener_.
    connect(statusLine_, &QLabel::linkActivated, this, [this] { reportOpener_(report_); });
    history_ = new HistoryPanel(static_cast<QListView*>(control(control::kHistoryList)),
                                static_cast<QLineEdit*>(control(control::kHistorySearch)),
                                static_cast<QPushButton*>(control(control::kHistoryFilter)), folders_, this);
    // The number to keep and the age limit come from the saved window state; the list fills as the
    // journal's pages arrive.
    history_->KeepJournal(moduleDirectory_, folders_.state().journalKeep, folders_.state().journalDays);
    // Stop stays off until an exchange starts; from then on EnableCommands switches it and Send
    // between them.
    stopButton_->setEnabled(false);

    // The ids given here are what ReadForm reads back through checkedId, with -1 when no button is
    // checked.
    charsetGroup_ = layout_.Group(this, {control::kCharsetGbk, control::kCharsetUtf8});
    apiGroup_ = layout_.Group(this, {control::kApiNameValue, control::kApiStandard, control::kApiRaw});
    actionGroup_ = layout_.Group(this, {control::kActionGeneral, control::kActionScan, control::kActionBag});
}

void InterfaceTestDialog::ConnectCommands() {
    // An API type click only changes the shown path, using the form's last-read action; form_
    // itself is not read until the next command.
    connect(apiGroup_, &QButtonGroup::idClicked, this, [this](int id) { OnApiTypeClicked(static_cast<ApiType>(id)); });
    connect(actionGroup_, &QButtonGroup::idClicked, this, [this](int) { OnActionChanged(); });
    connect(opList_, &QComboBox::activated, this, [this](int) { OnExample(); });
    // Connects the clicked signal of the button with this control id to a member handler.
    const auto button = [this](int id, void (InterfaceTestDialog::*handler)()) {
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, handler);
    };
    button(control::kExample, &InterfaceTestDialog::OnExample);
    button(control::kTreatData, &InterfaceTestDialog::OnTreatData);
    button(control::kSendData, &InterfaceTestDialog::OnSendData);
    button(control::kReturnCodes, &InterfaceTestDialog::OnShowReturnCodes);
    button(control::kSave, &InterfaceTestDialog::SaveSettings);
    button(control::kClose, &InterfaceTestDialog::OnClose);
    button(control::kStop, &InterfaceTestDialog::OnStop);
    button(control::kSaveExchange, &InterfaceTestDialog::OnSaveExchange);
    // The curl button is wired by the panel, either as a plain click or as a menu of shells.
    history_->OfferShells(static_cast<QPushButton*>(control(control::kCopyCurl)), [this](CurlShell s) { OnCopyCurl(s); });
    button(control::kOpenPayload, &InterfaceTestDialog::OnOpenPayload);
    button(control::kSavePayload, &InterfaceTestDialog::OnSavePayload);
    button(control::kRunSet, &InterfaceTestDialog::OnRunSet);
    // Shows a chosen history entry: its log, the signature taken from its request bytes, and a
    // status line aged against the current time; any payload warning is dropped first.
    connect(history_, &HistoryPanel::chosen, this, [this](const KeptExchange& entry) {
        SetLog(entry.log.bytes());
        md5Edit_->setText(QString::fromStdString(SignatureIn(entry.request)));
        warning_.clear();
        SetStatus(HistoryLine(entry, journal::NowMs()));
    });
    connect(history_, &HistoryPanel::loadAsked, this, &InterfaceTestDialog::LoadIntoForm);
    connect(relay_, &ExchangeRelay::stage, this, &InterfaceTestDialog::OnExchangeProgress);
    connect(relay_, &ExchangeRelay::finished, this, &InterfaceTestDialog::exchangeFinished);
    connect(setRun_, &SetRunController::requestStarted, this, &InterfaceTestDialog::SetRequestStarted);
    // started() is taken to count the set's requests begun so far, so the one now sending is at
    // started() - 1 (index 0 for the first).
    connect(setRun_, &SetRunController::requestSending, this, [this](const FormState& form, const std::string& bytes) {
        BeginExchange(form, ToGbk(Utf8Text(setRun_->run().set.requests[setRun_->started() - 1].name)), bytes);
    });
    connect(setRun_, &SetRunController::requestStage, this, &InterfaceTestDialog::SetRequestStage);
    // A set run's records go straight to the panel, which lists and journals them as End does.
    connect(setRun_, &SetRunController::requestKept, history_, &HistoryPanel::Keep);
    connect(setRun_, &SetRunController::requestDone, this, &InterfaceTestDialog::SetRequestDone);
    connect(setRun_, &SetRunController::finished, this, &InterfaceTestDialog::FinishSetRun);
    connect(setRun_, &SetRunController::read, this, &InterfaceTestDialog::StartSetRun);
    // Reading the set stopped before any request ran, so the stopped line has no stage to name.
    connect(setRun_, &SetRunController::readStopped, this, [this] { FinishStatus(StoppedLine("")); });
    connect(history_, &HistoryPanel::journalNote, this, &InterfaceTestDialog::SetStatus);
    // Editing the terminal or account regenerates the sample, but only while the user has not
    // touched it.
    connect(pidEdit_, &QLineEdit::textEdited, this, [this] { RefreshSample(); });
    connect(cidEdit_, &QLineEdit::textEdited, this, [this] { RefreshSample(); });
    // Ticks only between OnSendData and FinishStatus, refreshing the elapsed-time status.
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(kStatusRefreshMs);
    connect(statusTimer_, &QTimer::timeout, this, &InterfaceTestDialog::ShowRunningStatus);
}

void InterfaceTestDialog::InitDialog() {
    FillOpList(StartOperationList());
    // The saved settings in form_ go into the controls first; OnExample below reads the controls
    // back, and would otherwise read empty fields over them.
    WriteForm();
    FillReturnCodeTables();
#ifdef _WIN32
    // The About entry is added to the window's system menu under kAboutCommand; nativeEvent
    // catches it.
    if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kAboutCommand, L"\x5173\x4e8e Pralix(&A)...");
    }
#endif
    setWindowIcon(icon_);
    // Puts back the geometry that done() stored at the last close.
    layout_.Restore(*this, folders_.Geometry());
    ShowRequestPath();
    // Reads the form back and puts the current operation's first sample into the payload.
    OnExample();
    // A settings file that is there but was not taken would otherwise be
    // overwritten by the next save without a word.
    if (const std::string note = IgnoredSettingsNote(SettingsPath(moduleDirectory_)); !note.empty()) SetStatus(note);
    payloadEdit_->document()->clearUndoRedoStacks();  // nothing before the first sample to go back to
    hostEdit_->setFocus();
}

void InterfaceTestDialog::FillOpList(std::span<const char* const> entries) {
    opList_->clear();
    // The catalogue entries are GBK bytes, converted for display.
    for (const char* entry : entries) opList_->addItem(FromGbk(entry));
}

// ---------------------------------------------------------------- form exchange

void InterfaceTestDialog::FailAt(QWidget* edit, const std::string& message) {
    // After the warning, focus goes to the offending field with its text selected, so the next
    // typing replaces it.
    ShowMessage(this, FromGbk(message), MessageIcon::kWarning);
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) text->selectAll();
}

// Gathers every control's raw text and choices into a FormInput; ReadFormInput checks them into
// form_. On a failure, that field's control is focused and false is returned.
bool InterfaceTestDialog::ReadForm() {
    FormInput input;
    input.host = ToGbk(hostEdit_->text());
    input.key = ToGbk(keyEdit_->text());
    input.port = ToGbk(portEdit_->text());
    input.payload = FromEditText(payloadEdit_->toPlainText());
    // A group with no button checked gives -1, the form's "none".
    input.useUtf8 = static_cast<Charset>(charsetGroup_->checkedId());
    input.apiType = static_cast<ApiType>(apiGroup_->checkedId());
    input.cid = ToGbk(cidEdit_->text());
    input.pid = ToGbk(pidEdit_->text());
    // -1 when the list is empty or nothing is selected.
    input.opIndex = opList_->currentIndex();
    input.action = static_cast<ActionKind>(actionGroup_->checkedId());
    if (const auto failure = ReadFormInput(form_, input)) {
        FailAt(layout_.ControlOf(failure->field), failure->message.bytes());
        return false;
    }
    return true;
}

// Shows form_ in the controls and sets each edit's byte limit.
void InterfaceTestDialog::WriteForm() {
    hostEdit_->setText(FromGbk(form_.host));
    hostEdit_->setByteLimit(kHostLimit);
    keyEdit_->setText(FromGbk(form_.key));
    keyEdit_->setByteLimit(kKeyLimit);
    portEdit_->setText(QString::number(form_.port));
    payloadEdit_->ReplaceAll(ToEditText(form_.payload));
    payloadEdit_->setByteLimit(kPayloadLimit);
    DialogLayout::Check(charsetGroup_, ToInt(form_.useUtf8));
    DialogLayout::Check(apiGroup_, ToInt(form_.apiType));
    cidEdit_->setText(FromGbk(form_.cid));
    cidEdit_->setByteLimit(kCidLimit);
    pidEdit_->setText(FromGbk(form_.pid));
    pidEdit_->setByteLimit(kPidLimit);
    // An index the current list cannot show selects nothing; for example, a saved 7 against a
    // five-entry list gives -1.
    opList_->setCurrentIndex(form_.opIndex >= 0 && form_.opIndex < opList_->count() ? form_.opIndex : -1);
    DialogLayout::Check(actionGroup_, ToInt(form_.action));
}

// ---------------------------------------------------------------- outputs

void InterfaceTestDialog::SetLog(std::string text) {
    // The bytes are kept in logText_, so that later appends build on them and not on the edit's
    // displayed text.
    logText_ = std::move(text);
    ShowLogText(logEdit_, logText_);
}

void InterfaceTestDialog::ClearOutputs() {
    // From here on, save and copy no longer act on the exchange shown before.
    history_->ShowNone();
    md5Edit_->clear();
    SetLog({});
}

void InterfaceTestDialog::ShowRequestPath() {
    ClearOutputs();
    // When RequestPath gives no path, the URL field keeps its earlier text.
    if (const char* path = RequestPath(form_.action, form_.apiType)) urlEdit_->setText(FromGbk(path));
}

void InterfaceTestDialog::OnApiTypeClicked(ApiType apiType) {
    if (const char* path = RequestPath(form_.action, apiType)) urlEdit_->setText(FromGbk(path));
}

// ---------------------------------------------------------------- commands

void InterfaceTestDialog::OnExample() {
    // The result is not checked: a sample is built from whatever form_ now holds, and when none is
    // built the payload stays as it was.
    ReadForm();
    if (auto sample = BuildSamplePayload(form_.action, form_.opIndex, form_.pid, form_.cid, clock_())) {
        form_.payload = std::move(*sample);
    }
    WriteForm();
    // Remembered so that RefreshSample can tell whether the user has edited the payload since.
    lastSample_ = payloadEdit_->toPlainText();
}

void InterfaceTestDialog::RefreshSample() {
    // Only a sample nobody has touched follows the terminal and the account.
    if (lastSample_.isEmpty() || payloadEdit_->toPlainText() != lastSample_) return;
    // Reads the controls directly, because form_ has not been read since the keystroke that
    // triggered this.
    const auto sample = BuildSamplePayload(static_cast<ActionKind>(actionGroup_->checkedId()), opList_->currentIndex(),
                                           ToGbk(pidEdit_->text()), ToGbk(cidEdit_->text()), clock_());
    if (!sample) return;
    payloadEdit_->setPlainText(ToEditText(*sample));
    lastSample_ = payloadEdit_->toPlainText();
}

void InterfaceTestDialog::OnActionChanged() {
    const ActionKind previous = form_.action;
    ReadForm();
    // Nothing is rebuilt unless the action really changed.
    if (form_.action == previous) return;
    FillOpList(OperationCatalogue(form_.action));
    // The new catalogue starts at its first operation, which OnExample then fills a sample for.
    form_.opIndex = 0;
    WriteForm();
    ShowRequestPath();
    OnExample();
}

void InterfaceTestDialog::OnTreatData() {
    ReadForm();
    // Builds the request without sending it, to show its signature and a preview in the log.
    const PreparedRequest prepared = PrepareRequest(form_, FormCommand::kTreat);
    if (prepared.failure) {
        ShowMessage(this, FromGbk(prepared.failure->message));
        layout_.ControlOf(prepared.failure->field)->setFocus();
        return;
    }
    if (!prepared.request) return;  // no API type or family chosen: nothing to show
    md5Edit_->setText(QString::fromLatin1(prepared.request->signature.c_str()));
    history_->ShowNone();
    SetLog(TreatDataPreview(*prepared.request));
}

// Checks the form before the busy test, so a bad field is reported even while an exchange runs.
void InterfaceTestDialog::OnSendData() {
    ReadForm();
    PreparedRequest prepared = PrepareRequest(form_, FormCommand::kSend);
    if (prepared.failure) {
        ShowMessage(this, FromGbk(prepared.failure->message));
        layout_.ControlOf(prepared.failure->field)->setFocus();
        return;
    }
    if (Busy()) return;  // one exchange at a time
    if (!prepared.request) return;
    const AssembledRequest& request = *prepared.request;

    SetLog({});
    // The record is handed to the relay, which carries out the exchange.
    auto record = std::make_shared<ExchangeRecord>();
    record->Aim(form_.host.bytes(), form_.port, request.header, request.body);
    md5Edit_->setText(QString::fromLatin1(request.signature.c_str()));
    // This warning prefixes every status line until a history choice or an opened payload clears
    // it.
    warning_ = PayloadPidWarning(form_).bytes();
    // Begun before Start, so watch_ already exists when the first stage event arrives.
    BeginExchange(form_, ToGbk(opList_->currentText()), request.header + request.body);
    // If the worker could not start, watch_ is dropped and the log says so; the commands are never
    // disabled in that case.
    if (!relay_->Start(std::move(record), limits_)) {
        watch_.reset();
        SetLog(AppendLogLine(logText_, kWorkerNotStartedLine));
        sendButton_->setEnabled(true);
        return;
    }
    EnableCommands(false);
    statusTimer_->start();
    ShowRunningStatus();
}

void InterfaceTestDialog::OnStop() {
    if (setRun_->running()) {
        // A set run takes priority over a single exchange.
        setRun_->Stop();  // its end is told at once, by FinishSetRun
        return;
    }
    if (!relay_->running()) return;
    // Stop gives back the bytes received so far, which StopExchange logs and keeps with the
    // outcome.
    std::string received = relay_->Stop();
    const std::string stopped = StoppedLine(watch_->stageText());
    FinishStatus(stopped + "  " + StopExchange(std::move(received)));
    PlayTones(ToneSignal::kFailure);
    // Tells listeners the exchange is over, as the relay's own finished signal does when
    // forwarded.
    emit exchangeFinished();
}

void InterfaceTestDialog::ShowRunningStatus() {
    // Timer ticks after an exchange has ended do nothing.
    if (!watch_ || watch_->ended()) return;
    SetStatus(watch_->Running(steadyClock_()));
}

void InterfaceTestDialog::FinishStatus(const std::string& text) {
    // Stops the ticking before the final words, so no running status overwrites them.
    statusTimer_->stop();
    EnableCommands(true);
    SetStatus(text);
}

void InterfaceTestDialog::EnableCommands(bool idle) {
    // The keyboard stays with the command that goes on: Stop while running,
    // Send Data after. Left to itself, focus would pass from the disabled
    // button to the history list, which then chooses its first exchange and
    // shows that one's log instead.
    QPushButton* from = idle ? stopButton_ : sendButton_;
    QPushButton* to = idle ? sendButton_ : stopButton_;
    to->setEnabled(true);
    if (from->hasFocus()) to->setFocus(Qt::OtherFocusReason);
    from->setEnabled(false);
    // A set run can only start while idle.
    control(control::kRunSet)->setEnabled(idle);
}

void InterfaceTestDialog::SetStatus(const std::string& text) {
    // The warning goes first, two spaces before the text; with warning "W" and text "T", the line
    // reads "W  T".
    ShowStatus(FromGbk(warning_.empty() ? text : warning_ + "  " + text), false);
}

void InterfaceTestDialog::ShowStatus(const QString& shown, bool asLink) {
    // A long path is cut in its middle, where the file's name survives; the
    // whole line stays in the tip.
    const QString cut = statusLine_->fontMetrics().elidedText(shown, Qt::ElideMiddle, statusLine_->width());
    statusLine_->setTextFormat(asLink ? Qt::RichText : Qt::PlainText);
    // The cut text is escaped before it goes into the link markup.
    statusLine_->setText(asLink ? QStringLiteral("<a href=\"report\">%1</a>").arg(cut.toHtmlEscaped()) : cut);
    statusLine_->setToolTip(shown);
}

void InterfaceTestDialog::PlayTones(ToneSignal signal) {
    // The signal's tones are played one after another.
    for (const Tone& tone : TonesOf(signal)) tones_->Play(tone.frequencyHz, tone.durationMs);
}

// ---------------------------------------------------------------- one exchange

void InterfaceTestDialog::BeginExchange(const FormState& form, GbkText operation, std::string requestBytes) {
    // The previous exchange stops being the shown one before this one begins.
    history_->ShowNone();
    history_->Begin(form, std::move(operation));
    // The watch records the action, the request bytes, the limits and the start time; every stage
    // is measured against these.
    watch_.emplace(form.action, std::move(requestBytes), limits_, steadyClock_());
}

ProgressReport InterfaceTestDialog::TakeStage(const StageEvent& stage) {
    // Each line the watch reports is appended to the kept log in order.
    ProgressReport report = watch_->Take(stage, steadyClock_());
    std::string log = logText_;
    for (const std::string& line : report.lines) log = AppendLogLine(log, line);
    SetLog(std::move(log));
    return report;
}

void InterfaceTestDialog::EndExchange(const ExchangeOutcome& outcome) {
    // End comes before the reset: in each caller here, the outcome passed in comes from watch_.
    history_->End(outcome);
    watch_.reset();
}

std::string InterfaceTestDialog::StopExchange(std::string received) {
    // The stage text is read before Stop, so the log names where the exchange was.
    std::string log = AppendLogLine(logText_, StoppedLine(watch_->stageText()));
    watch_->Stop(steadyClock_(), std::move(received));
    // What had come back by then is shown, and kept with it.
    if (const std::string bytes = EndingLogLine(watch_->outcome()); !bytes.empty()) log = AppendLogLine(log, bytes);
    SetLog(std::move(log));
    // The times summary is taken before EndExchange drops the watch.
    const std::string times = watch_->times().Summary();
    EndExchange(watch_->outcome());
    return times;
}

void InterfaceTestDialog::OnExchangeProgress(const StageEvent& stage) {
    // Explains each event with the form's current action before the watch takes it.
    watch_->ExplainWith(form_.action);
    const ProgressReport report = TakeStage(stage);
    if (!report.final) {
        ShowRunningStatus();
        return;
    }
    std::string status = watch_->times().Summary();
    // The final status is built in layers: an ending line, then the failure's cause, then the
    // times, joined with two spaces.
    if (stage.cause != FailureCause::kNone) status = DescribeFailureCause(stage.cause, stage.detail) + "  " + status;
    // A time-out, or a close in silence, is named in words of its own.
    if (const std::string line = EndingLogLine(watch_->outcome()); !line.empty()) {
        SetLog(AppendLogLine(logText_, line));
        status = line + "  " + status;
    }
    FinishStatus(status);
    EndExchange(watch_->outcome());
    PlayTones(report.tones);
}

// ---------------------------------------------------------------- files

void InterfaceTestDialog::OnSaveExchange() {
    // An empty result leaves the status line as it was.
    if (const std::string words = history_->SaveShown(); !words.empty()) SetStatus(words);
}

// Unlike saving, an empty result still rewrites the status line, leaving only any warning.
void InterfaceTestDialog::OnCopyCurl(CurlShell shell) { SetStatus(history_->CopyShown(shell)); }

void InterfaceTestDialog::OnOpenPayload() {
    const QString name = folders_.Ask(false, QStringLiteral("打开数据"), &WindowState::payloadFolder);
    if (name.isEmpty()) return;
    // The result holds either an error text or the opened payload.
    const auto opened = OpenPayload(name);
    if (const auto* error = std::get_if<QString>(&opened)) {
        ShowMessage(this, *error, MessageIcon::kWarning);
        return;
    }
    payloadEdit_->setPlainText(std::get<OpenedPayload>(opened).editText);
    // The folder is remembered only after a successful open.
    folders_.Remember(&WindowState::payloadFolder, name);
    warning_.clear();
    SetStatus(ToGbk(std::get<OpenedPayload>(opened).status).bytes());
}

void InterfaceTestDialog::OnSavePayload() {
    const QString name = folders_.Ask(true, QStringLiteral("保存数据"), &WindowState::payloadFolder);
    if (name.isEmpty()) return;
    // The folder is remembered only after a successful write.
    if (!SavePayload(name, payloadEdit_->toPlainText())) {
        ShowMessage(this, QStringLiteral("cannot write %1").arg(name), MessageIcon::kWarning);
        return;
    }
    folders_.Remember(&WindowState::payloadFolder, name);
}

void InterfaceTestDialog::OnShowReturnCodes() {
    history_->ShowNone();
    // The return-code list replaces the log, and no history entry stays shown.
    SetLog(FormatReturnCodeList(form_.action));
}

void InterfaceTestDialog::SaveSettings() {
    // The result is not checked: form_ is saved as far as it was read.
    ReadForm();
    const std::filesystem::path path = SettingsPath(moduleDirectory_);
    // Each outcome gets its own message; a folder that cannot be written also gets the reason why.
    switch (SaveSettingsFile(path, SettingsOf(form_))) {
        case SaveOutcome::kSaved: ShowMessage(this, FromGbk(kSettingsSavedMessage)); break;
        case SaveOutcome::kWriteFailed:
            ShowMessage(this, FromGbk(SettingsWriteFailedMessage(path)), MessageIcon::kWarning);
            break;
        case SaveOutcome::kNotWritable:
            // Nothing was written; said so, since the change would be gone at the next start.
            ShowMessage(this, FromGbk(SettingsWriteFailedMessage(path) + "\r\n" + NotWritableReason(path)),
                        MessageIcon::kWarning);
            break;
    }
}

void InterfaceTestDialog::OnClose() {
    // Closing with result 1 needs a form that reads cleanly; reject, below, closes with 2 without
    // reading it.
    if (ReadForm()) done(1);
}

void InterfaceTestDialog::reject() { done(2); }

void InterfaceTestDialog::done(int result) {
    // Every way of closing passes through here, so the geometry is stored each time.
    folders_.RememberGeometry(DialogLayout::KeptGeometry(*this), isMaximized());
    QDialog::done(result);
}

void InterfaceTestDialog::OnSysCommand(int command) {
    // The low four bits of a system command belong to the system, so they are masked off before
    // comparing.
    if ((command & 0xFFF0) == kAboutCommand) {
        AboutDialog about(icon_, this);
        about.exec();
    }
}

// ---------------------------------------------------------------- events

void InterfaceTestDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Where the window system offers no system menu of ours, the About entry
    // lives in the dialog's own context menu.
    QMenu menu(this);
    // Choosing the entry runs the same About dialog that the system menu opens.
    QAction* about = menu.addAction(QStringLiteral("关于 Pralix(&A)..."));
    if (menu.exec(event->globalPos()) == about) OnSysCommand(kAboutCommand);
}

#ifdef _WIN32
bool InterfaceTestDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const MSG* msg = static_cast<const MSG*>(message);
    // Only the About command is handled here; every other message goes to the base class.
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kAboutCommand) {
        OnSysCommand(static_cast<int>(msg->wParam));
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

void InterfaceTestDialog::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first; the layout then fits its controls to the new size.
    QDialog::resizeEvent(event);
    layout_.Fit(size());
}

bool InterfaceTestDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    QWidget* focus = focusWidget();
    // focusWidget can name a child even when the window does not have focus; such a child is
    // treated as no focus.
    if (focus != nullptr && !focus->hasFocus()) focus = nullptr;
    // Only the first delivery counts: a key a control ignores travels on to
    // the dialog, and must not be handled twice.
    if (watched != focus && !(watched == this && focus == nullptr)) return false;
    // In multi-line edits, keys such as Enter keep their editing meaning.
    const bool multiLine = focus == payloadEdit_ || focus == logEdit_;
    switch (MeaningOf(*static_cast<QKeyEvent*>(event), focus != nullptr, multiLine)) {
        case KeyMeaning::kNotOurs: return false;
        case KeyMeaning::kSwallowed: return true;
        case KeyMeaning::kSend:
            // Keyboard sending follows the button's state, so a running exchange cannot be started
            // twice this way.
            if (sendButton_->isEnabled()) OnSendData();
            return true;
        case KeyMeaning::kTreat: OnTreatData(); return true;
        case KeyMeaning::kShowCodes: OnShowReturnCodes(); return true;
        case KeyMeaning::kNextStop: focusNextPrevChild(true); return true;
        case KeyMeaning::kPreviousStop: focusNextPrevChild(false); return true;
        case KeyMeaning::kUpThenBack:
            // The control handles the key first, since false is returned; the queued step back
            // then runs after it.
            QMetaObject::invokeMethod(this, [this] { focusNextPrevChild(false); }, Qt::QueuedConnection);
            return false;
    }
    return false;
}

}  // namespace orvek
