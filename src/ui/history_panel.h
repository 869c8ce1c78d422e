// The list of this session's exchanges beside the log: newest first, each
// kept with its exact bytes and log, and what a tester does with one (see
// its log again, save it, copy it as a curl command).
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "catalogue.h"
#include "exchange_history.h"
#include "form.h"

class QListWidget;

namespace orvek {

class HistoryPanel : public QObject {
    Q_OBJECT

public:
    explicit HistoryPanel(QListWidget* list);

    // The exchange about to start, as the history will keep it once it ends.
    static ExchangeEntry NewEntry(const LocalTime& now, const FormState& form, std::string operation,
                                  std::string requestBytes);
    // Keeps `entry` as the newest; it is listed, not chosen.
    void Add(ExchangeEntry entry);
    const ExchangeHistory& history() const { return history_; }
    // The highlighted entry, or else the newest; nullptr when there is none.
    const ExchangeEntry* Current() const;
    // Writes the current entry's files as NAME.*; why not, when they cannot be written.
    std::optional<QString> Save(const QString& name) const;
    // Puts the current entry on the clipboard as a curl command; false when there is none.
    bool CopyCurl() const;

signals:
    // The user highlighted an entry.
    void chosen(const orvek::ExchangeEntry& entry);

private:
    const ExchangeEntry* Highlighted() const;

    QListWidget* list_;
    ExchangeHistory history_;
};

}  // namespace orvek
