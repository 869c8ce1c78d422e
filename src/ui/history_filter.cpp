/*
 * Builds and runs a modal dialog that edits a journal::Filter. It holds a combo for the result, a
 * number field for the code, a combo for the family, three text fields and two optional time
 * bounds. Each control starts from the current filter. On OK a new filter is read back from the
 * controls, and on Cancel nothing is returned. Every widget is owned by the dialog on the stack
 * and goes with it when the function returns.
 */
#include "ui/history_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "request/form_layers.h"
#include "ui/gbk_qt.h"

namespace orvek {
namespace {

// A time bound that can be left open.
struct Bound {
    QCheckBox* on;
    QDateTimeEdit* time;
};

Bound MakeBound(const std::optional<std::int64_t>& ms, QWidget* parent) {
    Bound bound{new QCheckBox(parent), new QDateTimeEdit(parent)};
    bound.time->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    bound.time->setCalendarPopup(true);
    // An open bound still shows the current time but is disabled, so ticking its box starts from
    // now.
    bound.time->setDateTime(ms ? QDateTime::fromMSecsSinceEpoch(*ms) : QDateTime::currentDateTime());
    bound.on->setChecked(ms.has_value());
    bound.time->setEnabled(ms.has_value());
    // Only the checkbox enables the time edit. The time is read only when the box is checked.
    QObject::connect(bound.on, &QCheckBox::toggled, bound.time, &QWidget::setEnabled);
    return bound;
}

QWidget* Row(Bound bound, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bound.on);
    layout->addWidget(bound.time, 1);
    return row;
}

}  // namespace

std::optional<journal::Filter> AskHistoryFilter(const journal::Filter& current, const QString& journalPlace,
                                                QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("historyFilter"));
    dialog.setWindowTitle(QStringLiteral("筛选历史 (Filter the history)"));
    auto* form = new QFormLayout(&dialog);

    auto* result = new QComboBox(&dialog);
    result->setObjectName(QStringLiteral("result"));
    result->addItems({QStringLiteral("全部 (all)"), QStringLiteral("成功 (success)"), QStringLiteral("失败 (failure)"),
                      QStringLiteral("无应答 (no answer)")});
    // Item 0 is "all" and item i stands for result value i - 1, so a filter on value 0 selects
    // item 1.
    result->setCurrentIndex(current.result ? static_cast<int>(*current.result) + 1 : 0);
    auto* code = new QLineEdit(current.code ? QString::number(*current.code) : QString(), &dialog);
    code->setObjectName(QStringLiteral("code"));
    code->setValidator(new QIntValidator(&dialog));
    auto* family = new QComboBox(&dialog);
    family->setObjectName(QStringLiteral("family"));
    family->addItem(QStringLiteral("全部 (all)"));
    for (const FamilySpelling& spelling : kFamilySpellings) family->addItem(QString::fromLatin1(spelling.name));
    // The items after "all" follow kFamilySpellings in order, so the family whose ToInt is k sits
    // at item k + 1. It is read back with the same offset.
    family->setCurrentIndex(current.family ? ToInt(*current.family) + 1 : 0);
    // Filter texts are held as code page 936 bytes and shown decoded.
    const auto text = [&dialog](const char* name, const std::string& gbk) {
        auto* edit = new QLineEdit(FromGbk(gbk), &dialog);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    QLineEdit* operation = text("operation", current.operation);
    operation->setPlaceholderText(QStringLiteral("0-取件"));
    QLineEdit* pid = text("pid", current.pid);
    QLineEdit* installation = text("installation", current.installation);
    installation->setPlaceholderText(QStringLiteral("127.0.0.1:8080"));
    // Each bound's checkbox starts ticked only when the current filter has that bound.
    const Bound from = MakeBound(current.fromMs, &dialog), to = MakeBound(current.toMs, &dialog);
    from.on->setObjectName(QStringLiteral("fromOn"));
    from.time->setObjectName(QStringLiteral("from"));
    to.on->setObjectName(QStringLiteral("toOn"));
    to.time->setObjectName(QStringLiteral("to"));

    form->addRow(QStringLiteral("结果 (result):"), result);
    form->addRow(QStringLiteral("返回码 (code):"), code);
    form->addRow(QStringLiteral("接口 (family):"), family);
    form->addRow(QStringLiteral("操作 (operation):"), operation);
    form->addRow(QStringLiteral("PDA编号 (PID):"), pid);
    form->addRow(QStringLiteral("服务器 (host:port):"), installation);
    form->addRow(QStringLiteral("从 (from):"), Row(from, &dialog));
    form->addRow(QStringLiteral("到 (before):"), Row(to, &dialog));
    auto* place = new QLabel(QStringLiteral("交换日志 (journal): %1").arg(journalPlace.isEmpty() ? QStringLiteral("-") : journalPlace),
                             &dialog);
    place->setObjectName(QStringLiteral("journalPlace"));
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place->setWordWrap(true);
    form->addRow(place);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Reset: every filter off (the search box keeps its text).
    QObject::connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, &dialog, [&] {
        result->setCurrentIndex(0);
        family->setCurrentIndex(0);
        for (QLineEdit* edit : {code, operation, pid, installation}) edit->clear();
        from.on->setChecked(false);
        to.on->setChecked(false);
    });
    form->addRow(buttons);
    // exec blocks until OK, Cancel or close. Anything but OK leaves the caller's filter as it was.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;

    journal::Filter chosen;
    if (result->currentIndex() > 0) chosen.result = static_cast<ExchangeResult>(result->currentIndex() - 1);
    bool number = false;
    // An empty or non-numeric code leaves the code unset instead of filtering on 0.
    const int codeValue = code->text().trimmed().toInt(&number);
    if (number) chosen.code = codeValue;
    if (family->currentIndex() > 0) chosen.family = static_cast<ActionKind>(family->currentIndex() - 1);
    // Each text is trimmed and stored as code page 936 bytes, and is set even when it is empty.
    chosen.operation = ToGbk(operation->text().trimmed()).bytes();
    chosen.pid = ToGbk(pid->text().trimmed()).bytes();
    chosen.installation = ToGbk(installation->text().trimmed()).bytes();
    // A bound counts only while its box is checked. The edit's local date and time are turned into
    // milliseconds since the epoch.
    if (from.on->isChecked()) chosen.fromMs = from.time->dateTime().toMSecsSinceEpoch();
    if (to.on->isChecked()) chosen.toMs = to.time->dateTime().toMSecsSinceEpoch();
    return chosen;
}

}  // namespace orvek
