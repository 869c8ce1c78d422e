#include "interface_test_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QFileInfo>
#include <QSignalBlocker>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "about_dialog.h"
#include "app_icon.h"
#include "assembly.h"
#include "control_ids.h"
#include "codec.h"
#include "dialog_units.h"
#include "exchange_history.h"
#include "exchange_timing.h"
#include "form_input.h"
#include "gbk_qt.h"
#include "limited_edits.h"
#include "message_box.h"
#include "payload_file.h"
#include "progress_log.h"
#include "return_codes.h"
#include "set_runner.h"
#include "settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvek {

namespace {

const QEvent::Type kProgressEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ProgressEvent : public QEvent {
public:
    ProgressEvent(const StageEvent& stage, std::shared_ptr<StageChannel> channel)
        : QEvent(kProgressEventType), stage(stage), channel(std::move(channel)) {}
    StageEvent stage;  // its texts stay valid: the worker waits until it is handled
    std::shared_ptr<StageChannel> channel;
};

// A request set's event: `handle` runs on the dialog's thread while the
// set's thread waits, so whatever it refers to stays as it is.
const QEvent::Type kSetRunEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class SetRunEvent : public QEvent {
public:
    SetRunEvent(std::function<void()> handle, std::shared_ptr<StageChannel> channel)
        : QEvent(kSetRunEventType), handle(std::move(handle)), channel(std::move(channel)) {}
    std::function<void()> handle;
    std::shared_ptr<StageChannel> channel;
};

constexpr QRgb kDisplayBackground = qRgb(240, 255, 240);

enum class Kind { kEdit, kReadOnlyEdit, kMultiLine, kReadOnlyMultiLine, kRadio, kButton, kCombo, kLabel, kList };

struct ControlSpec {
    int id;  // 0 for labels
    Kind kind;
    const char* caption;  // UTF-8
    int x, y, w, h;
    bool tabStop;
    bool hidden;
};

// The form's template, in template order (which is the tab order).
const ControlSpec kTemplate[] = {
    {control::kHostEdit, Kind::kEdit, "", 94, 7, 206, 14, true, false},
    {control::kPortEdit, Kind::kEdit, "", 349, 7, 21, 14, true, false},
    {control::kApiNameValue, Kind::kRadio, "名值对(N=V))POST", 94, 23, 78, 10, false, false},
    {control::kApiStandard, Kind::kRadio, "标准接口(Std)POST", 180, 23, 82, 10, false, false},
    {control::kApiRaw, Kind::kRadio, "原始数据(Original)POST", 265, 23, 102, 10, false, false},
    {control::kActionGeneral, Kind::kRadio, "标准通用", 94, 36, 46, 10, false, false},
    {control::kActionScan, Kind::kRadio, "检查点扫描", 141, 37, 53, 10, false, false},
    {control::kActionBag, Kind::kRadio, "总单操作", 194, 37, 46, 10, false, false},
    {control::kUrlEdit, Kind::kReadOnlyEdit, "", 240, 35, 130, 14, true, false},
    {control::kKeyEdit, Kind::kEdit, "", 94, 50, 82, 14, true, false},
    {control::kPidEdit, Kind::kEdit, "", 94, 66, 82, 14, true, false},
    {control::kCidEdit, Kind::kEdit, "", 94, 82, 82, 14, true, false},
    {control::kSave, Kind::kButton, "保存以上配置", 94, 99, 68, 14, true, false},
    {control::kOpList, Kind::kCombo, "", 94, 147, 82, 197, true, false},
    {control::kExample, Kind::kButton, "样例(Example) >>>", 104, 161, 72, 14, true, false},
    {control::kTreatData, Kind::kButton, "测试数据生成(Treat Data)", 77, 179, 99, 14, true, false},
    {control::kSendData, Kind::kButton, "测试数据提交(Send Data)", 77, 193, 99, 14, true, false},
    {control::kPayloadEdit, Kind::kMultiLine, "", 180, 51, 273, 155, true, false},
    {control::kReturnCodes, Kind::kButton, "查看返回码含义", 382, 210, 71, 14, true, false},
    {control::kCharsetGbk, Kind::kRadio, "GBK(GB2312)", 11, 108, 60, 10, false, true},
    {control::kCharsetUtf8, Kind::kRadio, "UTF-8", 11, 119, 36, 10, false, true},
    {control::kClose, Kind::kButton, "关闭程序（Close)", 94, 116, 68, 14, true, false},
    {control::kMd5Edit, Kind::kReadOnlyEdit, "", 180, 209, 190, 14, true, false},
    {control::kMessageLog, Kind::kReadOnlyMultiLine, "", 7, 224, 446, 235, true, false},
    {0, Kind::kLabel, "MD5:", 159, 212, 17, 8, false, false},
    {0, Kind::kLabel, "服务器(Host):", 39, 9, 51, 8, false, false},
    {0, Kind::kLabel, "端口(Port):", 302, 9, 44, 8, false, false},
    {0, Kind::kLabel, "接口类型(Api Type):", 15, 23, 75, 8, false, false},
    {0, Kind::kLabel, "接口(Action):", 38, 37, 52, 8, false, false},
    {0, Kind::kLabel, "密钥(Key):", 49, 53, 40, 8, false, false},
    {0, Kind::kLabel, "字符集(Page Code):", 7, 99, 71, 8, false, true},
    {0, Kind::kLabel, "↓↓数据(cdata)↓↓", 379, 41, 74, 8, false, false},
    {0, Kind::kLabel, "信息输出(Message)↓↓", 8, 213, 82, 8, false, false},
    {0, Kind::kLabel, "客户账号(CID):", 35, 84, 55, 8, false, false},
    {0, Kind::kLabel, "PDA编号(PID):", 38, 68, 52, 8, false, false},
    {0, Kind::kLabel, "操作(OP):", 54, 149, 36, 8, false, false},
};

// Around the template: what a tester's day needs. Tab order goes on from
// the template's last stop.
const ControlSpec kAdditions[] = {
    {control::kOpenPayload, Kind::kButton, "打开数据...", 7, 161, 66, 14, true, false},
    {control::kSavePayload, Kind::kButton, "保存数据...", 7, 179, 66, 14, true, false},
    {control::kStop, Kind::kButton, "停止(Stop)", 7, 193, 66, 14, true, false},
    {control::kStatusLine, Kind::kLabel, "", 7, 461, 446, 10, false, false},
    {control::kHistoryList, Kind::kList, "", 459, 7, 110, 412, true, false},
    {control::kRunSet, Kind::kButton, "运行请求集(Run Set)...", 459, 423, 110, 14, true, false},
    {control::kSaveExchange, Kind::kButton, "保存(Save)", 459, 441, 42, 14, true, false},
    {control::kCopyCurl, Kind::kButton, "复制为 curl 命令", 503, 441, 66, 14, true, false},
};
// The smallest client area: the template with the status line below and the
// history beside it; about 1,000 pixels wide, so it fits a 1024-pixel screen.
constexpr int kMinimumWidth = 576;
constexpr int kMinimumHeight = 473;

// How a control follows a larger window: the share of the extra width and
// height it moves by and grows by. The payload takes a third of the extra
// height, the log the rest.
struct Anchor {
    int id;               // 0: a label, found by its caption
    const char* caption;  // UTF-8, for labels
    double moveX, moveY, growX, growY;
};
constexpr double kPayloadShare = 1.0 / 3.0;
const Anchor kAnchors[] = {
    {control::kPayloadEdit, "", 0, 0, 1, kPayloadShare},
    {0, "↓↓数据(cdata)↓↓", 1, 0, 0, 0},
    {control::kReturnCodes, "", 1, kPayloadShare, 0, 0},
    {control::kMd5Edit, "", 0, kPayloadShare, 1, 0},
    {0, "MD5:", 0, kPayloadShare, 0, 0},
    {0, "信息输出(Message)↓↓", 0, kPayloadShare, 0, 0},
    {control::kMessageLog, "", 0, kPayloadShare, 1, 1 - kPayloadShare},
    {control::kStatusLine, "", 0, 1, 1, 0},
    {control::kHistoryList, "", 1, 0, 0, 1},
    {control::kRunSet, "", 1, 1, 0, 0},
    {control::kSaveExchange, "", 1, 1, 0, 0},
    {control::kCopyCurl, "", 1, 1, 0, 0},
};

void Colour(QWidget* display, QRgb text) {
    QPalette palette = display->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, QColor(kDisplayBackground));
        palette.setColor(group, QPalette::Text, QColor(text));
    }
    display->setPalette(palette);
}

void CheckMember(QButtonGroup* group, int position) {
    // An exclusive group cannot uncheck its last button; a value outside the
    // group leaves none checked.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == position);
    group->setExclusive(true);
}

// One control of the template, placed; a combo box gets its own height, as
// its template height is that of the open list.
QWidget* NewControl(const ControlSpec& item, const DialogUnits& units, QWidget* parent) {
    const QString caption = QString::fromUtf8(item.caption);
    const QRect geometry = units.Rect(item.x, item.y, item.w, item.h);
    QWidget* widget = nullptr;
    switch (item.kind) {
        case Kind::kEdit:
        case Kind::kReadOnlyEdit: {
            auto* edit = new LimitedLineEdit(parent);
            edit->setReadOnly(item.kind == Kind::kReadOnlyEdit);
            widget = edit;
            break;
        }
        case Kind::kMultiLine:
        case Kind::kReadOnlyMultiLine: {
            auto* edit = new LimitedPlainTextEdit(parent);
            if (item.kind == Kind::kReadOnlyMultiLine) {
                edit->setReadOnly(true);
                edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            }
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setTabChangesFocus(true);
            widget = edit;
            break;
        }
        case Kind::kRadio: {
            auto* radio = new QRadioButton(caption, parent);
            radio->setAutoExclusive(false);  // the button groups keep them exclusive
            widget = radio;
            break;
        }
        case Kind::kButton: {
            auto* button = new QPushButton(caption, parent);
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
        case Kind::kCombo: {
            auto* combo = new QComboBox(parent);
            combo->setMaxVisibleItems(std::max(1, (units.Y(item.h) - combo->sizeHint().height()) /
                                                      std::max(1, combo->fontMetrics().height() + 2)));
            combo->setGeometry(geometry.x(), geometry.y(), geometry.width(), combo->sizeHint().height());
            return combo;
        }
        case Kind::kLabel: {
            auto* label = new QLabel(caption, parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case Kind::kList: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            widget = list;
            break;
        }
    }
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

InterfaceTestDialog::InterfaceTestDialog(std::filesystem::path moduleDirectory, QWidget* parent)
    : QDialog(parent),
      moduleDirectory_(std::move(moduleDirectory)),
      icon_(ApplicationIcon()),
      tones_(std::make_unique<AudioTonePlayer>()),
      clock_(CurrentLocalTime),
      starter_(StartExchange),
      steadyClock_([] { return std::chrono::steady_clock::now(); }),
      chooseFile_([this](bool save, const QString& title, const QString& folder) {
          return save ? QFileDialog::getSaveFileName(this, title, folder)
                      : QFileDialog::getOpenFileName(this, title, folder);
      }),
      windowState_(LoadWindowState(WindowStatePath(moduleDirectory_))) {
    // LoadSettings, as the last step of construction.
    if (auto saved = LoadSettingsFile(SettingsPath(moduleDirectory_))) ApplySettings(form_, *saved);
    BuildControls();
    InitDialog();
}

struct InterfaceTestDialog::RunningSet {
    sets::SetRun run;  // its results are kept on the dialog's side
    sets::RunSettings settings;
    std::shared_ptr<StageChannel> channel = std::make_shared<StageChannel>();
    std::shared_ptr<ExchangeStop> stop = std::make_shared<ExchangeStop>();
    std::atomic<bool> stopped{false};
    // The dialog's side only.
    std::size_t started = 0;  // requests begun
    std::optional<ExchangeEntry> sending;  // the request on the wire, for the history

    void End() {
        stopped.store(true);
        stop->Stop();      // the running exchange ends within one wait
        channel->Close();  // and nothing more of the run is handed over
    }
};

InterfaceTestDialog::~InterfaceTestDialog() {
    if (running_) running_->Close();
    if (stop_) stop_->Stop();  // its thread need not wait out the server
    if (runningSet_) runningSet_->End();
}

// "注意: 数据的 <PID> 是 “X”，PDA编号是 “Y”" when the payload names another
// terminal than the form; empty otherwise.
std::string InterfaceTestDialog::PayloadPidWarning() const {
    const std::optional<std::string> named = OtherTerminalInPayload(form_);
    if (!named) return {};
    return "\xd7\xa2\xd2\xe2: \xca\xfd\xbe\xdd\xb5\xc4 <PID> \xca\xc7 \xa1\xb0" + *named +
           "\xa1\xb1\xa3\xacPDA\xb1\xe0\xba\xc5\xca\xc7 \xa1\xb0" + form_.pid + "\xa1\xb1";
}

// The exchange about to start, as the history will keep it once it ends.
ExchangeEntry InterfaceTestDialog::NewEntry(const FormState& form, std::string operation,
                                            std::string requestBytes) const {
    ExchangeEntry entry;
    const LocalTime now = clock_();
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    entry.time = time;
    entry.family = form.action;
    entry.apiType = form.apiType;
    entry.operation = std::move(operation);
    entry.host = form.host;
    entry.port = form.port;
    entry.request = std::move(requestBytes);
    return entry;
}

QWidget* InterfaceTestDialog::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void InterfaceTestDialog::BuildControls() {
    const DialogUnits units = ApplyTemplateFrame(*this, 10, QStringLiteral("Orvek 接口测试程序 (4 pda)"), 459, 466);
    // Larger than the template, and free to grow: the template's frame
    // fixes the size, this undoes that.
    baseSize_ = QSize(units.X(kMinimumWidth), units.Y(kMinimumHeight));
    setMinimumSize(baseSize_);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(baseSize_);
    QWidget* previousTabStop = nullptr;
    std::vector<ControlSpec> all(std::begin(kTemplate), std::end(kTemplate));
    all.insert(all.end(), std::begin(kAdditions), std::end(kAdditions));
    for (const ControlSpec& item : all) {
        QWidget* widget = NewControl(item, units, this);
        if (item.tabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else if (item.kind == Kind::kRadio) {
            widget->setFocusPolicy(Qt::ClickFocus);
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        widget->setVisible(!item.hidden);
        if (item.id != 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(item.id));
            controls_[item.id] = widget;
            widget->installEventFilter(this);
        } else if (item.hidden) {
            charsetLabel_ = static_cast<QLabel*>(widget);
        }
        for (const Anchor& anchor : kAnchors) {
            const bool match = item.id != 0 ? anchor.id == item.id
                                            : anchor.id == 0 && std::strcmp(anchor.caption, item.caption) == 0;
            if (match) anchors_.push_back({widget, widget->geometry(), anchor.moveX, anchor.moveY, anchor.growX, anchor.growY});
        }
    }
    installEventFilter(this);
    BindControls();
    ConnectCommands();
}

void InterfaceTestDialog::BindControls() {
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
    historyList_ = static_cast<QListWidget*>(control(control::kHistoryList));
    stopButton_->setEnabled(false);

    const auto group = [this](std::initializer_list<int> ids) {
        auto* buttons = new QButtonGroup(this);
        int position = 0;
        for (int id : ids) buttons->addButton(static_cast<QRadioButton*>(control(id)), position++);
        return buttons;
    };
    charsetGroup_ = group({control::kCharsetGbk, control::kCharsetUtf8});
    apiGroup_ = group({control::kApiNameValue, control::kApiStandard, control::kApiRaw});
    actionGroup_ = group({control::kActionGeneral, control::kActionScan, control::kActionBag});

    Colour(urlEdit_, qRgb(255, 0, 0));
    Colour(md5Edit_, qRgb(255, 0, 0));
    Colour(logEdit_, qRgb(0, 102, 153));
}

void InterfaceTestDialog::ConnectCommands() {
    connect(apiGroup_, &QButtonGroup::idClicked, this, &InterfaceTestDialog::OnApiTypeClicked);
    connect(actionGroup_, &QButtonGroup::idClicked, this, [this](int) { OnActionChanged(); });
    connect(opList_, &QComboBox::activated, this, [this](int) { OnExample(); });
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
    button(control::kCopyCurl, &InterfaceTestDialog::OnCopyCurl);
    button(control::kOpenPayload, &InterfaceTestDialog::OnOpenPayload);
    button(control::kSavePayload, &InterfaceTestDialog::OnSavePayload);
    button(control::kRunSet, &InterfaceTestDialog::OnRunSet);
    connect(historyList_, &QListWidget::currentRowChanged, this, &InterfaceTestDialog::OnHistoryChosen);
    connect(pidEdit_, &QLineEdit::textEdited, this, [this] { RefreshSample(); });
    connect(cidEdit_, &QLineEdit::textEdited, this, [this] { RefreshSample(); });
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(kStatusRefreshMs);
    connect(statusTimer_, &QTimer::timeout, this, &InterfaceTestDialog::ShowRunningStatus);
}

void InterfaceTestDialog::InitDialog() {
    FillOpList(StartOperationList());
    WriteForm();
    FillReturnCodeTables();
#ifdef _WIN32
    if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kAboutCommand, L"\x5173\x4e8e Pralix(&A)...");
    }
#endif
    setWindowIcon(icon_);
    ShowRequestPath();
    OnExample();
    hostEdit_->setFocus();
}

void InterfaceTestDialog::FillOpList(std::span<const char* const> entries) {
    opList_->clear();
    for (const char* entry : entries) opList_->addItem(FromGbk(entry));
}

// ---------------------------------------------------------------- form exchange

void InterfaceTestDialog::FailAt(QWidget* edit, const std::string& message) {
    ShowMessage(this, FromGbk(message), MessageIcon::kWarning);
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) text->selectAll();
}

QWidget* InterfaceTestDialog::ControlOf(FormField field) const {
    switch (field) {
        case FormField::kHost: return hostEdit_;
        case FormField::kKey: return keyEdit_;
        case FormField::kPort: return portEdit_;
        case FormField::kPayload: return payloadEdit_;
        case FormField::kCid: return cidEdit_;
        case FormField::kPid: return pidEdit_;
    }
    return nullptr;
}

bool InterfaceTestDialog::ReadForm() {
    FormInput input;
    input.host = ToGbk(hostEdit_->text());
    input.key = ToGbk(keyEdit_->text());
    input.port = ToGbk(portEdit_->text());
    input.payload = FromEditText(payloadEdit_->toPlainText());
    input.useUtf8 = charsetGroup_->checkedId();
    input.apiType = apiGroup_->checkedId();
    input.cid = ToGbk(cidEdit_->text());
    input.pid = ToGbk(pidEdit_->text());
    input.opIndex = opList_->currentIndex();
    input.action = actionGroup_->checkedId();
    if (const auto failure = ReadFormInput(form_, input)) {
        FailAt(ControlOf(failure->field), failure->message);
        return false;
    }
    return true;
}

void InterfaceTestDialog::WriteForm() {
    hostEdit_->setText(FromGbk(form_.host));
    hostEdit_->setByteLimit(kHostLimit);
    keyEdit_->setText(FromGbk(form_.key));
    keyEdit_->setByteLimit(kKeyLimit);
    portEdit_->setText(QString::number(form_.port));
    payloadEdit_->setPlainText(ToEditText(form_.payload));
    payloadEdit_->setByteLimit(kPayloadLimit);
    CheckMember(charsetGroup_, form_.useUtf8);
    CheckMember(apiGroup_, form_.apiType);
    cidEdit_->setText(FromGbk(form_.cid));
    cidEdit_->setByteLimit(kCidLimit);
    pidEdit_->setText(FromGbk(form_.pid));
    pidEdit_->setByteLimit(kPidLimit);
    opList_->setCurrentIndex(form_.opIndex >= 0 && form_.opIndex < opList_->count() ? form_.opIndex : -1);
    CheckMember(actionGroup_, form_.action);
}

// ---------------------------------------------------------------- outputs

void InterfaceTestDialog::SetLog(std::string text) {
    logText_ = std::move(text);
    // The edit shows lines; a lone CR (the end of a stored response header)
    // has no picture of its own.
    QString shown = FromGbk(logText_);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.remove(QLatin1Char('\r'));
    // The newest lines stay in sight, unless the user has scrolled up to
    // read: then the view stays where it was.
    QScrollBar* bar = logEdit_->verticalScrollBar();
    const bool followEnd = bar->value() >= bar->maximum() || logEdit_->toPlainText().isEmpty();
    const int kept = bar->value();
    logEdit_->setPlainText(shown);
    if (followEnd) {
        logEdit_->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(kept);
    }
}

void InterfaceTestDialog::ClearOutputs() {
    md5Edit_->clear();
    SetLog({});
}

void InterfaceTestDialog::ShowRequestPath() {
    ClearOutputs();
    if (const char* path = RequestPath(form_.action, form_.apiType)) urlEdit_->setText(FromGbk(path));
}

void InterfaceTestDialog::OnApiTypeClicked(int apiType) {
    if (const char* path = RequestPath(form_.action, apiType)) urlEdit_->setText(FromGbk(path));
}

// ---------------------------------------------------------------- commands

void InterfaceTestDialog::OnExample() {
    ReadForm();
    if (auto sample = BuildSamplePayload(form_.action, form_.opIndex, form_.pid, form_.cid, clock_())) {
        form_.payload = std::move(*sample);
    }
    WriteForm();
    lastSample_ = payloadEdit_->toPlainText();
}

void InterfaceTestDialog::RefreshSample() {
    // Only a sample nobody has touched follows the terminal and the account.
    if (lastSample_.isEmpty() || payloadEdit_->toPlainText() != lastSample_) return;
    const auto sample = BuildSamplePayload(actionGroup_->checkedId(), opList_->currentIndex(),
                                           ToGbk(pidEdit_->text()), ToGbk(cidEdit_->text()), clock_());
    if (!sample) return;
    payloadEdit_->setPlainText(ToEditText(*sample));
    lastSample_ = payloadEdit_->toPlainText();
}

void InterfaceTestDialog::OnActionChanged() {
    const int previous = form_.action;
    ReadForm();
    if (form_.action == previous) return;
    FillOpList(OperationCatalogue(form_.action));
    form_.opIndex = 0;
    WriteForm();
    ShowRequestPath();
    OnExample();
}

void InterfaceTestDialog::OnTreatData() {
    ReadForm();
    const PreparedRequest prepared = PrepareRequest(form_, FormCommand::kTreat);
    if (prepared.failure) {
        ShowMessage(this, FromGbk(prepared.failure->message));
        ControlOf(prepared.failure->field)->setFocus();
        return;
    }
    if (!prepared.request) return;  // no API type or family chosen: nothing to show
    md5Edit_->setText(QString::fromLatin1(prepared.request->signature.c_str()));
    SetLog(TreatDataPreview(*prepared.request));
}

void InterfaceTestDialog::OnSendData() {
    ReadForm();
    PreparedRequest prepared = PrepareRequest(form_, FormCommand::kSend);
    if (prepared.failure) {
        ShowMessage(this, FromGbk(prepared.failure->message));
        ControlOf(prepared.failure->field)->setFocus();
        return;
    }
    if (running_ || runningSet_) return;  // one exchange at a time
    if (!prepared.request) return;
    const AssembledRequest& request = *prepared.request;

    SetLog({});
    auto record = std::make_shared<ExchangeRecord>();
    record->Aim(form_.host, form_.port, request.header, request.body);
    record->stop = std::make_shared<ExchangeStop>();
    stop_ = record->stop;
    md5Edit_->setText(QString::fromLatin1(request.signature.c_str()));
    warning_ = PayloadPidWarning();
    pending_ = NewEntry(form_, ToGbk(opList_->currentText()), request.header + request.body);
    received_.clear();

    auto channel = std::make_shared<StageChannel>();
    // Runs on the worker's thread: the stage is handled on the dialog's.
    record->notify = [this, channel](const StageEvent& stage) {
        channel->Deliver([&] { QCoreApplication::postEvent(this, new ProgressEvent(stage, channel)); });
    };
    running_ = channel;
    if (!starter_(std::move(record), limits_)) {
        running_.reset();
        SetLog(AppendLogLine(logText_, kWorkerNotStartedLine));
        sendButton_->setEnabled(true);
        return;
    }
    EnableCommands(false);
    times_.Start(steadyClock_());
    stageText_.clear();
    statusTimer_->start();
    ShowRunningStatus();
}

void InterfaceTestDialog::OnStop() {
    if (runningSet_) {
        runningSet_->End();
        FinishSetRun(true);
        return;
    }
    if (!running_) return;
    // The stages still to come are dropped; the worker's socket is shut
    // down, so its thread ends at once too.
    running_->Close();
    running_.reset();
    if (stop_) stop_->Stop();
    SetLog(AppendLogLine(logText_, StoppedLine(stageText_)));
    const auto now = steadyClock_();
    times_.Mark(PROGRESS_CONNECT_FAILED, now);
    FinishStatus(StoppedLine(stageText_) + "  " + times_.Summary());
    KeepInHistory(StoppedLine(stageText_));
    for (const Tone& tone : TonesOf(ToneSignal::kFailure)) tones_->Play(tone.frequencyHz, tone.durationMs);
    emit exchangeFinished();
}

void InterfaceTestDialog::ShowRunningStatus() {
    if (!times_.running()) return;
    SetStatus(times_.Running(stageText_, steadyClock_()));
}

void InterfaceTestDialog::FinishStatus(const std::string& text) {
    statusTimer_->stop();
    EnableCommands(true);
    stop_.reset();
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
    control(control::kRunSet)->setEnabled(idle);
}

void InterfaceTestDialog::SetStatus(const std::string& text) {
    std::string shown = warning_.empty() ? text : warning_ + "  " + text;
    statusLine_->setText(FromGbk(shown));
}

void InterfaceTestDialog::OnExchangeProgress(const StageEvent& stage) {
    const ProgressReport report = DescribeProgress(stage, form_.action);
    std::string log = logText_;
    for (const std::string& line : report.lines) log = AppendLogLine(log, line);
    SetLog(std::move(log));
    times_.Mark(stage.code, steadyClock_());
    stageText_ = stage.text;
    received_ = stage.received;
    if (!report.final) {
        ShowRunningStatus();
        return;
    }
    std::string status = times_.Summary();
    if (stage.cause != FailureCause::kNone) status = DescribeFailureCause(stage.cause, stage.detail) + "  " + status;
    FinishStatus(status);
    KeepInHistory(OutcomeOf(stage, form_.action));
    for (const Tone& tone : TonesOf(report.tones)) tones_->Play(tone.frequencyHz, tone.durationMs);
}

void InterfaceTestDialog::KeepInHistory(const std::string& outcome) {
    pending_.outcome = outcome;
    pending_.totalMs = times_.TotalMs();
    pending_.response = std::move(received_);
    received_.clear();
    pending_.log = logText_;
    AddToHistory(std::move(pending_));
    pending_ = ExchangeEntry{};
}

void InterfaceTestDialog::AddToHistory(ExchangeEntry entry) {
    history_.Add(std::move(entry));
    const QSignalBlocker quiet(historyList_);  // the newest is listed, not chosen
    const QString line = FromGbk(HistoryLine(history_.entries().front()));
    historyList_->insertItem(0, line);
    historyList_->item(0)->setToolTip(line);  // the list is narrower than a line
    while (historyList_->count() > static_cast<int>(history_.entries().size())) delete historyList_->takeItem(historyList_->count() - 1);
}

const ExchangeEntry* InterfaceTestDialog::ChosenEntry() const {
    const int row = historyList_->currentRow();
    if (row < 0 || row >= static_cast<int>(history_.entries().size())) return nullptr;
    return &history_.entries()[static_cast<std::size_t>(row)];
}

void InterfaceTestDialog::OnHistoryChosen(int) {
    if (const ExchangeEntry* entry = ChosenEntry()) {
        SetLog(entry->log);
        warning_.clear();
        SetStatus(HistoryLine(*entry));
    }
}

void InterfaceTestDialog::RememberFolder(std::string WindowState::*folder, const QString& file) {
    windowState_.*folder = QFileInfo(file).absolutePath().toStdString();
    SaveWindowState(WindowStatePath(moduleDirectory_), windowState_);
}

void InterfaceTestDialog::OnSaveExchange() {
    const ExchangeEntry* entry = ChosenEntry();
    if (entry == nullptr && !history_.entries().empty()) entry = &history_.entries().front();
    if (entry == nullptr) return;
    const QString name = chooseFile_(true, QStringLiteral("保存(Save)"), QString::fromStdString(windowState_.exchangeFolder));
    if (name.isEmpty()) return;
    std::string error;
    if (!SaveExchange(*entry, Utf8Path(name.toStdString()), &error)) {
        ShowMessage(this, QString::fromStdString(error), MessageIcon::kWarning);
        return;
    }
    RememberFolder(&WindowState::exchangeFolder, name);
    SetStatus(ToGbk(QStringLiteral("已保存: %1.log.txt, .request, .response").arg(name)));
}

void InterfaceTestDialog::OnCopyCurl() {
    const ExchangeEntry* entry = ChosenEntry();
    if (entry == nullptr && !history_.entries().empty()) entry = &history_.entries().front();
    if (entry == nullptr) return;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(CurlCommand(*entry)));
}

void InterfaceTestDialog::OnOpenPayload() {
    const QString name = chooseFile_(false, QStringLiteral("打开数据"), QString::fromStdString(windowState_.payloadFolder));
    if (name.isEmpty()) return;
    const std::optional<PayloadFile> file = ReadPayloadFile(Utf8Path(name.toStdString()));
    if (!file) {
        ShowMessage(this, QStringLiteral("cannot read %1").arg(name), MessageIcon::kWarning);
        return;
    }
    payloadEdit_->setPlainText(ToEditText(file->payload));
    RememberFolder(&WindowState::payloadFolder, name);
    warning_.clear();
    QString status = QStringLiteral("%1 (%2)").arg(name, file->utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK"));
    if (file->cut) status += QStringLiteral(" 已截断到 %1 字节").arg(kPayloadLimit);
    SetStatus(ToGbk(status));
}

void InterfaceTestDialog::OnSavePayload() {
    const QString name = chooseFile_(true, QStringLiteral("保存数据"), QString::fromStdString(windowState_.payloadFolder));
    if (name.isEmpty()) return;
    if (!WritePayloadFile(Utf8Path(name.toStdString()), FromEditText(payloadEdit_->toPlainText()))) {
        ShowMessage(this, QStringLiteral("cannot write %1").arg(name), MessageIcon::kWarning);
        return;
    }
    RememberFolder(&WindowState::payloadFolder, name);
}

void InterfaceTestDialog::OnShowReturnCodes() { SetLog(FormatReturnCodeList(form_.action)); }

void InterfaceTestDialog::SaveSettings() {
    ReadForm();
    const std::filesystem::path path = SettingsPath(moduleDirectory_);
    switch (SaveSettingsFile(path, SettingsOf(form_))) {
        case SaveOutcome::kSaved: ShowMessage(this, FromGbk(kSettingsSavedMessage)); break;
        case SaveOutcome::kWriteFailed:
            ShowMessage(this, FromGbk(SettingsWriteFailedMessage(path)), MessageIcon::kWarning);
            break;
        case SaveOutcome::kNotWritable: break;
    }
}

void InterfaceTestDialog::OnClose() {
    if (ReadForm()) done(1);
}

void InterfaceTestDialog::reject() { done(2); }

void InterfaceTestDialog::OnSysCommand(int command) {
    if ((command & 0xFFF0) == kAboutCommand) {
        AboutDialog about(icon_, this);
        about.exec();
    }
}

// ---------------------------------------------------------------- request sets

void InterfaceTestDialog::OnRunSet() {
    if (running_ || runningSet_) return;
    const QString name =
        chooseFile_(false, QStringLiteral("运行请求集(Run Set)"), QString::fromStdString(windowState_.setFolder));
    if (name.isEmpty()) return;
    // The form's values below the set's, read and checked as Send Data reads them.
    if (!ReadForm()) return;
    auto loaded = sets::LoadRequestSet(Utf8Path(name.toStdString()));
    if (const auto* error = std::get_if<sets::SetError>(&loaded)) {
        // A malformed set: its place is shown and nothing is sent.
        ShowMessage(this, QString::fromStdString(error->message), MessageIcon::kWarning);
        return;
    }
    RememberFolder(&WindowState::setFolder, name);
    auto run = std::make_shared<RunningSet>();
    run->run.set = std::move(std::get<sets::RequestSet>(loaded));
    run->settings.base = form_;
    run->settings.clock = clock_;
    runningSet_ = run;
    warning_.clear();
    EnableCommands(false);
    SetLog({});

    std::thread([run, dialog = this] {
        // Every hook waits until the dialog has handled it, or the run was stopped.
        const auto handOver = [&run, dialog](std::function<void()> handle) {
            run->channel->Deliver(
                [&] { QCoreApplication::postEvent(dialog, new SetRunEvent(std::move(handle), run->channel)); });
        };
        sets::RunHooks hooks;
        hooks.stop = run->stop;
        hooks.stopped = [&run] { return run->stopped.load(); };
        hooks.onStart = [&](const sets::SetRequest&, std::size_t index) {
            handOver([dialog, index] { dialog->SetRequestStarted(index); });
        };
        hooks.onSending = [&](const FormState& form, const std::string& bytes) {
            handOver([dialog, &form, &bytes] { dialog->SetRequestSending(form, bytes); });
        };
        hooks.onStage = [&](const StageEvent& stage, const ProgressReport& report, long long) {
            handOver([dialog, &stage, &report] { dialog->SetRequestStage(stage, report); });
        };
        hooks.onResult = [&](const sets::StepResult& result) {
            handOver([dialog, &result] { dialog->SetRequestDone(result); });
        };
        sets::RunSet(run->run.set, run->settings, hooks);
        handOver([dialog] { dialog->FinishSetRun(false); });
    }).detach();
}

namespace {

std::string SetProgress(const sets::RequestSet& set, std::size_t index) {
    return Utf8ToGbkText("\xe8\xaf\xb7\xe6\xb1\x82\xe9\x9b\x86 " + std::to_string(index + 1) + "/" +  // 请求集
                         std::to_string(set.requests.size()) + ": " + set.requests[index].name);
}

}  // namespace

void InterfaceTestDialog::SetRequestStarted(std::size_t index) {
    RunningSet& run = *runningSet_;
    run.started = index + 1;
    const std::string header = "== " + PathUtf8(run.run.set.file.filename()) + " #" + std::to_string(index + 1) + " " +
                               run.run.set.requests[index].name;
    SetLog(Utf8ToGbkText(header));
    times_.Start(steadyClock_());
    stageText_.clear();
    received_.clear();
    SetStatus(SetProgress(run.run.set, index));
}

void InterfaceTestDialog::SetRequestStage(const StageEvent& stage, const ProgressReport& report) {
    std::string log = logText_;
    for (const std::string& line : report.lines) log = AppendLogLine(log, line);
    SetLog(std::move(log));
    times_.Mark(stage.code, steadyClock_());
    stageText_ = stage.text;
    received_ = stage.received;
    SetStatus(SetProgress(runningSet_->run.set, runningSet_->started - 1) + "  " +
              times_.Running(stageText_, steadyClock_()));
}

void InterfaceTestDialog::SetRequestSending(const FormState& form, const std::string& requestBytes) {
    runningSet_->sending =
        NewEntry(form, Utf8ToGbkText(runningSet_->run.set.requests[runningSet_->started - 1].name), requestBytes);
}

void InterfaceTestDialog::SetRequestDone(const sets::StepResult& result) {
    SetLog(AppendLogLine(logText_, Utf8ToGbkText(result.met ? "-> ok" : "-> FAILED: " + result.problem)));
    runningSet_->run.results.push_back(result);
    std::optional<ExchangeEntry> entry = std::move(runningSet_->sending);
    runningSet_->sending.reset();
    if (!entry) return;  // never sent
    entry->outcome = result.outcome;
    entry->totalMs = result.times.total;
    entry->response = result.responseBytes;
    entry->log = logText_;
    AddToHistory(std::move(*entry));
}

void InterfaceTestDialog::FinishSetRun(bool stopped) {
    const std::shared_ptr<RunningSet> run = std::move(runningSet_);
    std::string summary = sets::ResultsTable(std::span(&run->run, 1));
    const std::string tally = summary.substr(summary.rfind('\n', summary.size() - 2) + 1);
    if (stopped) {
        const std::size_t total = run->run.set.requests.size(), done = run->run.results.size();
        std::string line = "\xe5\xb7\xb2\xe5\x81\x9c\xe6\xad\xa2 (stopped)";  // 已停止
        std::size_t unsent = total - done;
        if (run->started > done) {  // in the middle of a request
            line += " at #" + std::to_string(run->started) + " " + run->run.set.requests[run->started - 1].name;
            unsent = total - run->started;
        }
        summary += line + "; " + std::to_string(unsent) + " not sent\n";
    }
    std::string log = logText_;
    if (stopped && run->sending) {
        // The request on the wire when Stop came: kept as a stopped exchange is.
        log = AppendLogLine(log, StoppedLine(stageText_));
        ExchangeEntry entry = std::move(*run->sending);
        entry.outcome = StoppedLine(stageText_);
        entry.totalMs = times_.TotalMs();
        entry.response = received_;
        entry.log = log;
        AddToHistory(std::move(entry));
    }
    if (!log.empty()) log = AppendLogLine(log, "");
    std::size_t start = 0;
    while (start < summary.size()) {
        const std::size_t end = summary.find('\n', start);
        log = AppendLogLine(log, Utf8ToGbkText(summary.substr(start, end - start)));
        start = end + 1;
    }
    SetLog(std::move(log));
    FinishStatus(Utf8ToGbkText(tally.substr(0, tally.size() - 1) + (stopped ? ", stopped" : "")));
    const bool allMet = !stopped && sets::SetExitStatus(run->run.results) == 0;
    for (const Tone& tone : TonesOf(allMet ? ToneSignal::kCompleted : ToneSignal::kFailure)) {
        tones_->Play(tone.frequencyHz, tone.durationMs);
    }
    emit setRunFinished();
}

// ---------------------------------------------------------------- events

bool InterfaceTestDialog::event(QEvent* event) {
    if (event->type() == kSetRunEventType) {
        auto* run = static_cast<SetRunEvent*>(event);
        // Posted before a Stop: its thread no longer waits, so what it refers to is gone.
        if (run->channel->closed()) return true;
        run->handle();
        run->channel->Handled();
        return true;
    }
    if (event->type() != kProgressEventType) return QDialog::event(event);
    auto* progress = static_cast<ProgressEvent*>(event);
    const std::shared_ptr<StageChannel> channel = progress->channel;
    // Posted before a Stop: the worker has gone on, and the stage with it.
    if (channel->closed()) return true;
    OnExchangeProgress(progress->stage);
    const bool final = IsFinalProgress(progress->stage.code);
    if (final && running_ == channel) running_.reset();
    channel->Handled();
    if (final) emit exchangeFinished();
    return true;
}

void InterfaceTestDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Where the window system offers no system menu of ours, the About entry
    // lives in the dialog's own context menu.
    QMenu menu(this);
    QAction* about = menu.addAction(QStringLiteral("关于 Pralix(&A)..."));
    if (menu.exec(event->globalPos()) == about) OnSysCommand(kAboutCommand);
}

#ifdef _WIN32
bool InterfaceTestDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kAboutCommand) {
        OnSysCommand(static_cast<int>(msg->wParam));
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

void InterfaceTestDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int dx = std::max(0, width() - baseSize_.width());
    const int dy = std::max(0, height() - baseSize_.height());
    for (const Placed& p : anchors_) {
        QRect r = p.base;
        r.translate(static_cast<int>(p.moveX * dx), static_cast<int>(p.moveY * dy));
        r.setSize(r.size() + QSize(static_cast<int>(p.growX * dx), static_cast<int>(p.growY * dy)));
        p.widget->setGeometry(r);
    }
}

bool InterfaceTestDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & Qt::AltModifier) return false;  // a system key: not ours

    QWidget* focus = focusWidget();
    if (focus != nullptr && !focus->hasFocus()) focus = nullptr;
    // Only the first delivery counts: a key a control ignores travels on to
    // the dialog, and must not be handled twice.
    if (watched != focus && !(watched == this && focus == nullptr)) return false;
    const bool multiLine = focus == payloadEdit_ || focus == logEdit_;

    // The tester's shortcuts; Enter, the arrows and Esc keep their meaning.
    const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
    if (control && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (sendButton_->isEnabled()) OnSendData();
        return true;
    }
    if (control && key->key() == Qt::Key_T) {
        OnTreatData();
        return true;
    }
    if (key->key() == Qt::Key_F1) {
        OnShowReturnCodes();
        return true;
    }

    switch (key->key()) {
        case Qt::Key_Escape: return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            if (focus == nullptr) return true;
            if (multiLine) return false;
            // Taken as Tab (Shift+Tab with Shift held).
            focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Up:
            if (focus == nullptr) return true;
            if (multiLine) return false;
            // The control handles Up first; then the focus moves back one stop.
            QMetaObject::invokeMethod(this, [this] { focusNextPrevChild(false); }, Qt::QueuedConnection);
            return false;
        default: return false;
    }
}

}  // namespace orvek
