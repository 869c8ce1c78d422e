// The program's one window: the form, its commands and the message log.
#pragma once

#include <QDialog>
#include <QIcon>
#include <chrono>
#include <vector>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "catalogue.h"
#include "exchange.h"
#include "exchange_history.h"
#include "exchange_timing.h"
#include "window_state.h"
#include "form.h"
#include "stage_channel.h"
#include "tone_player.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QTimer;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace orvek {

namespace sets {
struct StepResult;
}
struct ProgressReport;
class LimitedLineEdit;
class LimitedPlainTextEdit;

class InterfaceTestDialog : public QDialog {
    Q_OBJECT

public:
    // Sets the form's defaults and loads the settings file found in
    // `moduleDirectory`, then builds and initialises the window.
    explicit InterfaceTestDialog(std::filesystem::path moduleDirectory, QWidget* parent = nullptr);
    ~InterfaceTestDialog() override;

    // The control with a template id (1000-1025, or 1 for Close).
    QWidget* control(int id) const;
    const FormState& form() const { return form_; }
    // The message log's text exactly as built: code page 936, CR LF breaks.
    const std::string& logText() const { return logText_; }
    QLabel* charsetLabel() const { return charsetLabel_; }
    bool exchangeRunning() const { return running_ != nullptr; }

    // Form exchange: controls to FormState (with validation) and back.
    bool ReadForm();
    void WriteForm();

    // Commands, as the window's events call them.
    void OnApiTypeClicked(int apiType);
    void OnActionChanged();
    void OnExample();
    void OnTreatData();
    void OnSendData();
    void OnShowReturnCodes();
    void OnStop();
    void OnHistoryChosen(int row);
    void OnSaveExchange();
    void OnCopyCurl();
    void OnOpenPayload();
    void OnSavePayload();
    // Runs a request set the user chooses, below it the form's values (the
    // form itself is not changed); Stop ends the run.
    void OnRunSet();
    bool setRunning() const { return runningSet_ != nullptr; }
    const ExchangeHistory& history() const { return history_; }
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
    void setExchangeStarter(Starter starter) { starter_ = std::move(starter); }
    void setExchangeLimits(ExchangeLimits limits) { limits_ = limits; }
    // Asks for a file name: `save` for one to write, `folder` to start in;
    // an empty answer is a cancel.
    using FileChooser = std::function<QString(bool save, const QString& title, const QString& folder)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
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
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef _WIN32
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

public slots:
    void reject() override;

private:
    void BuildControls();
    void BindControls();
    void ConnectCommands();
    void InitDialog();
    void OnExchangeProgress(const StageEvent& stage);
    void SetLog(std::string text);
    void FillOpList(std::span<const char* const> entries);
    // The control that holds a field of the form.
    QWidget* ControlOf(FormField field) const;
    void FailAt(QWidget* edit, const std::string& message);
    void RefreshSample();
    void ShowRunningStatus();
    void FinishStatus(const std::string& text);
    void SetStatus(const std::string& text);
    std::string PayloadPidWarning() const;
    ExchangeEntry NewEntry(const FormState& form, std::string operation, std::string requestBytes) const;
    void KeepInHistory(const std::string& outcome);
    const ExchangeEntry* ChosenEntry() const;
    void RememberFolder(std::string WindowState::*folder, const QString& file);
    void AddToHistory(ExchangeEntry entry);
    // A request set's run, on a thread of its own; its events, on ours.
    struct RunningSet;
    void SetRequestStarted(std::size_t index);
    void SetRequestSending(const FormState& form, const std::string& requestBytes);
    void SetRequestStage(const StageEvent& stage, const ProgressReport& report);
    void SetRequestDone(const sets::StepResult& result);
    void FinishSetRun(bool stopped);
    void EnableCommands(bool idle);

    std::filesystem::path moduleDirectory_;
    FormState form_;
    QIcon icon_;
    std::string logText_;
    std::map<int, QWidget*> controls_;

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
    QLabel* charsetLabel_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QListWidget* historyList_ = nullptr;
    QTimer* statusTimer_ = nullptr;

    // Controls that follow the window's size, with where the template put them.
    struct Placed {
        QWidget* widget;
        QRect base;
        double moveX, moveY, growX, growY;  // shares of the extra width and height
    };
    std::vector<Placed> anchors_;
    QSize baseSize_;

    std::unique_ptr<TonePlayer> tones_;
    std::function<LocalTime()> clock_;
    Starter starter_;
    ExchangeLimits limits_;
    std::shared_ptr<StageChannel> running_;
    std::shared_ptr<ExchangeStop> stop_;
    SteadyClock steadyClock_;
    StageTimes times_;
    std::string stageText_;  // the latest stage's text, code page 936
    std::string warning_;    // for the status line, code page 936
    QString lastSample_;     // the payload as the last sample left it

    ExchangeHistory history_;
    ExchangeEntry pending_;  // the running exchange, kept once it ends
    std::string received_;   // what its server sent so far
    FileChooser chooseFile_;
    WindowState windowState_;
    std::shared_ptr<RunningSet> runningSet_;
};

}  // namespace orvek
