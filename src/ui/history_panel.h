// The list of this session's exchanges beside the log: newest first, each
// kept with its exact bytes and log, and what a tester does with one (see
// its log again, save it, copy it as a curl command).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "catalogue.h"
#include "exchange_history.h"
#include "file_folders.h"
#include "form.h"

class QListWidget;
class QPushButton;
class QWidget;

namespace orvek {

class HistoryPanel : public QObject {
    Q_OBJECT

public:
    explicit HistoryPanel(QListWidget* list);

    // The exchange about to start, as the history will keep it once it ends.
    static ExchangeEntry NewEntry(const LocalTime& now, const FormState& form, std::string operation,
                                  std::string requestBytes);
    // Keeps `entry` as the newest, the one the log shows; it is listed, not chosen.
    void Add(ExchangeEntry entry);
    // The log shows something else now (no exchange, or one under way).
    void ShowNone() { shown_ = 0; }
    const ExchangeHistory& history() const { return history_; }
    // What a tester does with the exchange the log shows; each returns the
    // status line's words (code page 936), empty when nothing is to be said.
    // Save writes NAME.log.txt, NAME.request and NAME.response where the user
    // chooses; a failure is a warning over `parent`.
    std::string SaveShown(FileFolders& folders, QWidget* parent) const;
    // Puts it on the clipboard as a curl command for `shell`; for cmd.exe and
    // PowerShell its body is written to a file of its own in the temporary
    // folder, which the command names.
    std::string CopyShown(CurlShell shell) const;
    // Makes `button` copy the command: for a POSIX shell on a click; on
    // Windows, with two shells of their own rules, from a menu that asks which.
    void OfferShells(QPushButton* button, std::function<void(CurlShell)> copy);

signals:
    // The user highlighted an entry.
    void chosen(const orvek::ExchangeEntry& entry);

private:
    const ExchangeEntry* Highlighted() const;
    const ExchangeEntry* Shown() const { return history_.Find(shown_); }

    QListWidget* list_;
    ExchangeHistory history_;
    std::uint64_t shown_ = 0;  // the serial of the exchange the log shows; 0: none
};

}  // namespace orvek
