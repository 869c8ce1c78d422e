#include "ui/dialog_layout.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ui/control_ids.h"
#include "ui/dialog_units.h"
#include "ui/limited_edits.h"

namespace orvek {
namespace {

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
    // Wider than 21 units, in which the highest port scrolls out of sight.
    {control::kPortEdit, Kind::kEdit, "", 349, 7, 28, 14, true, false},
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
    {control::kHistorySearch, Kind::kEdit, "", 459, 7, 80, 13, true, false},
    {control::kHistoryFilter, Kind::kButton, "筛选...", 541, 7, 28, 13, true, false},
    {control::kHistoryList, Kind::kList, "", 459, 22, 110, 397, true, false},
    {control::kRunSet, Kind::kButton, "运行请求集(Run Set)...", 459, 423, 110, 14, true, false},
    {control::kSaveExchange, Kind::kButton, "保存(Save)", 459, 441, 42, 14, true, false},
    {control::kCopyCurl, Kind::kButton, "复制为 curl 命令", 503, 441, 66, 14, true, false},
};
// The template with the status line below and the history beside it: the
// window's natural size, about 1,000 by 770 pixels.
constexpr int kBaseWidth = 576;
constexpr int kBaseHeight = 473;
// How much lower than that the window may be: the log gives up that much of
// its height (keeping more than a hundred units), so that the whole window,
// status line and all, fits a 1280 x 720 screen with a task bar.
constexpr int kLogGivesUp = 120;
// Room left on the screen for the window's frame and title when the window
// is first sized to fit.
constexpr int kFrameAllowance = 40;

// How a control follows a window larger than the template: the share of the
// extra width and height it moves by and grows by. The payload takes a third
// of the extra height, the log the rest; the history a quarter of the extra
// width, payload and log the rest. In a window lower than the template only
// the log (and the history beside it) gives up height, and what is below
// them moves up.
struct Anchor {
    int id;               // 0: a label, found by its caption
    const char* caption;  // UTF-8, for labels
    double moveX, moveY, growX, growY;
    double moveUp, shrink;  // shares of the missing height
};
constexpr double kPayloadShare = 1.0 / 3.0;
constexpr double kHistoryShare = 1.0 / 4.0;
constexpr double kMainShare = 1.0 - kHistoryShare;
const Anchor kAnchors[] = {
    {control::kPayloadEdit, "", 0, 0, kMainShare, kPayloadShare, 0, 0},
    {0, "↓↓数据(cdata)↓↓", kMainShare, 0, 0, 0, 0, 0},
    {control::kReturnCodes, "", kMainShare, kPayloadShare, 0, 0, 0, 0},
    {control::kMd5Edit, "", 0, kPayloadShare, kMainShare, 0, 0, 0},
    {0, "MD5:", 0, kPayloadShare, 0, 0, 0, 0},
    {0, "信息输出(Message)↓↓", 0, kPayloadShare, 0, 0, 0, 0},
    {control::kMessageLog, "", 0, kPayloadShare, kMainShare, 1 - kPayloadShare, 0, 1},
    {control::kStatusLine, "", 0, 1, kMainShare, 0, 1, 0},
    {control::kHistorySearch, "", kMainShare, 0, kHistoryShare, 0, 0, 0},
    {control::kHistoryFilter, "", 1, 0, 0, 0, 0, 0},
    {control::kHistoryList, "", kMainShare, 0, kHistoryShare, 1, 0, 1},
    {control::kRunSet, "", kMainShare, 1, kHistoryShare, 0, 1, 0},
    {control::kSaveExchange, "", kMainShare, 1, kHistoryShare / 2, 0, 1, 0},
    {control::kCopyCurl, "", kMainShare + kHistoryShare / 2, 1, kHistoryShare / 2, 0, 1, 0},
};

void Colour(QWidget* display, QRgb text) {
    QPalette palette = display->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, QColor(kDisplayBackground));
        palette.setColor(group, QPalette::Text, QColor(text));
    }
    display->setPalette(palette);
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
            widget = new QListView(parent);
            break;
        }
    }
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

QWidget* DialogLayout::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QWidget* DialogLayout::ControlOf(FormField field) const {
    switch (field) {
        case FormField::kHost: return control(control::kHostEdit);
        case FormField::kKey: return control(control::kKeyEdit);
        case FormField::kPort: return control(control::kPortEdit);
        case FormField::kPayload: return control(control::kPayloadEdit);
        case FormField::kCid: return control(control::kCidEdit);
        case FormField::kPid: return control(control::kPidEdit);
    }
    return nullptr;
}

void DialogLayout::Build(QDialog& dialog, QObject* keyFilter) {
    const DialogUnits units = ApplyTemplateFrame(dialog, 10, QStringLiteral("Orvek 接口测试程序 (4 pda)"), 459, 466);
    // Larger than the template, and free to grow: the template's frame
    // fixes the size, this undoes that.
    baseSize_ = QSize(units.X(kBaseWidth), units.Y(kBaseHeight));
    const QSize minimum(baseSize_.width(), units.Y(kBaseHeight - kLogGivesUp));
    dialog.setMinimumSize(minimum);
    dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinMaxButtonsHint);
    dialog.resize(StartGeometry(dialog, std::nullopt).size());
    QWidget* previousTabStop = nullptr;
    std::vector<ControlSpec> all(std::begin(kTemplate), std::end(kTemplate));
    all.insert(all.end(), std::begin(kAdditions), std::end(kAdditions));
    for (const ControlSpec& item : all) {
        QWidget* widget = NewControl(item, units, &dialog);
        if (item.tabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, widget);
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
            widget->installEventFilter(keyFilter);
        } else if (item.hidden) {
            charsetLabel_ = static_cast<QLabel*>(widget);
        }
        for (const Anchor& anchor : kAnchors) {
            const bool match = item.id != 0 ? anchor.id == item.id
                                            : anchor.id == 0 && std::strcmp(anchor.caption, item.caption) == 0;
            if (match) {
                anchors_.push_back({widget, widget->geometry(), anchor.moveX, anchor.moveY, anchor.growX, anchor.growY,
                                    anchor.moveUp, anchor.shrink});
            }
        }
    }
    Colour(control(control::kUrlEdit), qRgb(255, 0, 0));
    Colour(control(control::kMd5Edit), qRgb(255, 0, 0));
    Colour(control(control::kMessageLog), qRgb(0, 102, 153));
}

QButtonGroup* DialogLayout::Group(QObject* owner, std::initializer_list<int> ids) const {
    auto* buttons = new QButtonGroup(owner);
    int position = 0;
    for (int id : ids) buttons->addButton(static_cast<QRadioButton*>(control(id)), position++);
    return buttons;
}

void DialogLayout::Check(QButtonGroup* group, int position) {
    // An exclusive group cannot uncheck its last button.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == position);
    group->setExclusive(true);
}

QRect DialogLayout::StartGeometry(const QWidget& dialog, std::optional<QRect> last) const {
    const QScreen* screen = dialog.screen();
    if (screen == nullptr) return last.value_or(QRect(dialog.pos(), baseSize_));
    const QRect room = screen->availableGeometry();
    // The frame's size is not known before the window is shown: its title's
    // allowance is kept free below the client area.
    const QSize size = (last ? last->size() : baseSize_)
                           .boundedTo(room.size() - QSize(0, kFrameAllowance))
                           .expandedTo(dialog.minimumSize());
    QRect placed(last ? last->topLeft() : room.topLeft() + QPoint((room.width() - size.width()) / 2, 0),
                 size + QSize(0, kFrameAllowance));
    // Brought back whole into the screen's work area (a task bar excluded)
    // where it fits, at least its top left where not.
    placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - placed.height())));
    return QRect(placed.topLeft(), size);
}

void DialogLayout::Restore(QWidget& dialog, const std::optional<std::pair<QRect, bool>>& last) const {
    if (!last) return;  // the window system places a first window
    const QRect start = StartGeometry(dialog, last->first);
    // Placed by its frame, as it was kept: placed by its client area, a
    // window manager that puts the frame there instead moves it down by a
    // title bar at every start.
    dialog.resize(start.size());
    dialog.move(start.topLeft());
    if (last->second) dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
}

QRect DialogLayout::KeptGeometry(const QWidget& dialog) {
    const QPoint frame = dialog.geometry().topLeft() - dialog.frameGeometry().topLeft();
    const QRect normal = dialog.isMaximized() ? dialog.normalGeometry() : dialog.geometry();
    return QRect(normal.topLeft() - frame, normal.size());
}

void DialogLayout::Fit(QSize size) {
    const int dx = std::max(0, size.width() - baseSize_.width());
    const int dy = size.height() - baseSize_.height();
    const int grow = std::max(0, dy), shrink = std::max(0, -dy);
    for (const Placed& a : anchors_) {
        QRect r = a.base;
        r.translate(static_cast<int>(a.moveX * dx), static_cast<int>(a.moveY * grow - a.moveUp * shrink));
        r.setSize(r.size() + QSize(static_cast<int>(a.growX * dx), static_cast<int>(a.growY * grow - a.shrink * shrink)));
        a.widget->setGeometry(r);
    }
}

}  // namespace orvek
