// The list of this session's exchanges beside the log: newest first, each
// kept with its exact bytes and log, and what a tester does with one (see
// its log again, save it, copy it as a curl command).
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue.h"
#include "exchange_history.h"
#include "exchange_outcome.h"
#include "journal_writer.h"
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
    ~HistoryPanel() override;

    // Keeps every exchange from now on in the journal beside the program
    // (TestOrvek_journal.db in `directory`), or where that folder cannot be
    // written, in the user's application data; opened when the first
    // exchange ends and written on a thread of its own. What opening it
    // found comes by journalNote.
    void KeepJournal(const std::filesystem::path& directory);
    // The exchange about to start: its form, its name in the operation list
    // (or a set's request), every byte of it.
    void Begin(const LocalTime& now, const FormState& form, std::string operation, std::string requestBytes);
    // It ended, with the message log as it left it: kept as the newest, the
    // one the log shows (listed, not chosen), and in the journal.
    void End(const ExchangeOutcome& outcome, std::string log);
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
    // Once, when the journal was opened with something to say, or could not
    // be opened (code page 936, for the status line).
    void journalNote(const std::string& text);

private:
    const ExchangeEntry* Highlighted() const;
    const ExchangeEntry* Shown() const { return history_.Find(shown_); }

    void Add(ExchangeEntry entry);

    QListWidget* list_;
    ExchangeHistory history_;
    ExchangeEntry pending_;
    FormState pendingForm_;
    std::int64_t pendingStartMs_ = 0;
    std::unique_ptr<journal::JournalWriter> journal_;
    std::uint64_t shown_ = 0;  // the serial of the exchange the log shows; 0: none
};

}  // namespace orvek
