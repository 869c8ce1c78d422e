// The program's one window: the form, its commands and the message log.
#pragma once

#include <QDesktopServices>
#include <QUrl>
#include <QDialog>
#include <QIcon>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "request/catalogue.h"
#include "request/form.h"
#include "results/curl_command.h"
#include "results/exchange_history.h"
#include "run/exchange_watch.h"
#include "transport/exchange.h"
#include "ui/dialog_layout.h"
#include "ui/file_folders.h"
#include "ui/tone_player.h"
#include "request/protocol.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QTimer;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvek {

namespace sets {
struct RequestSet;
struct StepResult;
}
class ExchangeRelay;
class HistoryPanel;
class LimitedLineEdit;
class LimitedPlainTextEdit;
class SetRunController;

class InterfaceTestDialog : public QDialog {
    Q_OBJECT

public:
    // Sets the form's defaults and loads the settings file found in
    // `moduleDirectory`, then builds and initialises the window.
    explicit InterfaceTestDialog(std::filesystem::path moduleDirectory, QWidget* parent = nullptr);
    ~InterfaceTestDialog() override;

    // The control with a template id (1000-1025, or 1 for Close).
    QWidget* control(int id) const { return layout_.control(id); }
    const FormState& form() const { return form_; }
    // The message log's text exactly as built: code page 936, CR LF breaks.
    const std::string& logText() const { return logText_; }
    QLabel* charsetLabel() const { return layout_.charsetLabel(); }
    bool exchangeRunning() const;

    // Form exchange: controls to FormState (with validation) and back.
    bool ReadForm();
    void WriteForm();

    // Commands, as the window's events call them.
    void OnApiTypeClicked(ApiType apiType);
    void OnActionChanged();
    void OnExample();
    void OnTreatData();
    void OnSendData();
    void OnShowReturnCodes();
    void OnStop();
    void OnSaveExchange();
    void OnCopyCurl(CurlShell shell);
    void OnOpenPayload();
    // A kept exchange's form back in the window: family, operation, API
    // type, charset, server, PID, CID and the payload as it was sent (its
    // sample-shaped <DATE> made today's); the key stays the form's.
    void LoadIntoForm(const KeptExchange& entry);
    // The server to send to, given on the command line; an empty one leaves
    // the form's.
    void PointAt(const QString& host, const QString& port);
    void OnSavePayload();
    // Runs a request set the user chooses, below it the form's values (the
    // form itself is not changed); Stop ends the run.
    void OnRunSet();
    bool setRunning() const;
    std::vector<KeptExchange> history() const;
    void SaveSettings();
    void OnClose();
    // A system-menu command; 16 (with the low four bits ignored) is About.
    void OnSysCommand(int command);
    void ClearOutputs();
    void ShowRequestPath();

    // Test seams: the tone player, the clock for samples, how a worker is
    // started, and the exchange's time limits.
    void setTonePlayer(std::unique_ptr<TonePlayer> player) { tones_ = std::move(player); }
    void setClock(std::function<LocalTime()> clock) { clock_ = std::move(clock); }
    using Starter = std::function<bool(std::shared_ptr<ExchangeRecord>, ExchangeLimits)>;
    void setExchangeStarter(Starter starter);
    void setExchangeLimits(ExchangeLimits limits) { limits_ = limits; }
    // Asks for a file name: `save` for one to write, `folder` to start in;
    // an empty answer is a cancel.
    using FileChooser = FileFolders::Chooser;
    void setFileChooser(FileChooser chooser) { folders_.setChooser(std::move(chooser)); }
    // Opens a set run's HTML report (by default in the user's browser);
    // whether anything opened it.
    using ReportOpener = std::function<bool(const QString& file)>;
    void setReportOpener(ReportOpener opener) { reportOpener_ = std::move(opener); }
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    void setSteadyClock(SteadyClock clock) { steadyClock_ = std::move(clock); }
    // The status line's refresh while an exchange runs.
    static constexpr int kStatusRefreshMs = 250;

    // The About entry of the window menu (the system menu where there is one).
    static constexpr int kAboutCommand = 0x0010;

signals:
    void exchangeFinished();
    void setRunFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef _WIN32
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

public slots:
    void reject() override;
    // Closes the window, remembering its size and place for the next start.
    void done(int result) override;

private:
    void BindControls();
    void ConnectCommands();
    void InitDialog();
    void OnExchangeProgress(const StageEvent& stage);
    void SetLog(std::string text);
    void FillOpList(std::span<const char* const> entries);
    void FailAt(QWidget* edit, const std::string& message);
    void RefreshSample();
    void ShowRunningStatus();
    void FinishStatus(const std::string& text);
    void SetStatus(const std::string& text);
    bool Busy() const;
    // One exchange, Send Data's or a set's request: it begins with the bytes
    // about to go out, its stages go to the log, and it ends in the history.
    void BeginExchange(const FormState& form, GbkText operation, std::string requestBytes);
    ProgressReport TakeStage(const StageEvent& stage);
    void EndExchange(const ExchangeOutcome& outcome);
    // Ends the exchange under way as stopped; the summary of its stage times.
    std::string StopExchange(std::string received = {});
    void PlayTones(ToneSignal signal);
    // A request set's events, on the window's thread.
    void SetRequestStarted(std::size_t index);
    void SetRequestStage(const StageEvent& stage);
    void SetRequestDone(const sets::StepResult& result);
    void StartSetRun(const QString& name, std::variant<sets::RequestSet, QString>& read);
    void FinishSetRun(bool stopped);
    void ShowReport(const std::string& tally, const std::string& report);
    // The status line's text, or a link clicked to open the last report.
    void ShowStatus(const QString& shown, bool asLink);
    void EnableCommands(bool idle);

    std::filesystem::path moduleDirectory_;
    FormState form_;
    QIcon icon_;
    std::string logText_;
    DialogLayout layout_;

    LimitedLineEdit* hostEdit_ = nullptr;
    LimitedLineEdit* portEdit_ = nullptr;
    LimitedLineEdit* keyEdit_ = nullptr;
    LimitedLineEdit* pidEdit_ = nullptr;
    LimitedLineEdit* cidEdit_ = nullptr;
    LimitedPlainTextEdit* payloadEdit_ = nullptr;
    QLineEdit* urlEdit_ = nullptr;
    QLineEdit* md5Edit_ = nullptr;
    QPlainTextEdit* logEdit_ = nullptr;
    QComboBox* opList_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QButtonGroup* charsetGroup_ = nullptr;
    QButtonGroup* apiGroup_ = nullptr;
    QButtonGroup* actionGroup_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QTimer* statusTimer_ = nullptr;

    std::unique_ptr<TonePlayer> tones_;
    std::function<LocalTime()> clock_;
    ReportOpener reportOpener_ = [](const QString& file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    QString report_;         // the last set run's report, opened again from the status line
    ExchangeLimits limits_;
    SteadyClock steadyClock_;
    std::string warning_;    // for the status line, code page 936
    QString lastSample_;     // the payload as the last sample left it

    FileFolders folders_;
    HistoryPanel* history_ = nullptr;
    ExchangeRelay* relay_ = nullptr;
    SetRunController* setRun_ = nullptr;
    // The exchange under way (Send Data's, or a set's request on the wire)
    // and its history entry, kept once it ends.
    std::optional<ExchangeWatch> watch_;
};

}  // namespace orvek
