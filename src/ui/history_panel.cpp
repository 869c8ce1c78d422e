#include "history_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <cstdio>

#include "codec.h"
#include "gbk_qt.h"

namespace orvek {

HistoryPanel::HistoryPanel(QListWidget* list) : QObject(list), list_(list) {
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        if (const ExchangeEntry* entry = Highlighted()) emit chosen(*entry);
    });
}

ExchangeEntry HistoryPanel::NewEntry(const LocalTime& now, const FormState& form, std::string operation, std::string requestBytes) {
    ExchangeEntry entry;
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

void HistoryPanel::Add(ExchangeEntry entry) {
    history_.Add(std::move(entry));
    const QSignalBlocker quiet(list_);  // the newest is listed, not chosen
    const QString line = FromGbk(HistoryLine(history_.entries().front()));
    list_->insertItem(0, line);
    list_->item(0)->setToolTip(line);  // the list is narrower than a line
    while (list_->count() > static_cast<int>(history_.entries().size())) delete list_->takeItem(list_->count() - 1);
}

const ExchangeEntry* HistoryPanel::Highlighted() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(history_.entries().size())) return nullptr;
    return &history_.entries()[static_cast<std::size_t>(row)];
}

const ExchangeEntry* HistoryPanel::Current() const {
    if (const ExchangeEntry* entry = Highlighted()) return entry;
    return history_.entries().empty() ? nullptr : &history_.entries().front();
}

std::optional<QString> HistoryPanel::Save(const QString& name) const {
    const ExchangeEntry* entry = Current();
    if (entry == nullptr) return std::nullopt;
    std::string error;
    if (!SaveExchange(*entry, Utf8Path(name.toStdString()), &error)) return QString::fromStdString(error);
    return std::nullopt;
}

bool HistoryPanel::CopyCurl() const {
    const ExchangeEntry* entry = Current();
    if (entry == nullptr) return false;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(CurlCommand(*entry)));
    return true;
}

}  // namespace orvek
