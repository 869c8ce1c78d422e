// The history beside the log: every exchange the journal keeps, newest
// first and across restarts, found by a search of payloads and answers and
// by filters; each with its exact bytes and log, and what a tester does with
// one (see its log again, save it, copy it as a curl command) or with several
// (export them as a request set or as HAR).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal_writer.h"
#include "request/catalogue.h"
#include "request/form.h"
#include "results/curl_command.h"
#include "results/exchange_history.h"
#include "results/kept_exchange.h"
#include "run/exchange_outcome.h"
#include "ui/file_folders.h"

class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QWidget;

namespace orvek {

class HistoryModel;

class HistoryPanel : public QObject {
    Q_OBJECT

public:
    // `folders` and `parent` for the files a tester saves and exports.
    HistoryPanel(QListView* list, QLineEdit* search, QPushButton* filter, FileFolders& folders, QWidget* parent);
    ~HistoryPanel() override;

    // Keeps every exchange from now on in the journal beside the program
    // (TestOrvek_journal.db in `directory`), or where that folder cannot be
    // written, in the user's application data, keeping the newest `keep`
    // and (days > 0) none older than `days` days. Read and written on a
    // thread of its own: the list fills as its pages come. What opening it
    // found comes by journalNote.
    void KeepJournal(const std::filesystem::path& directory, std::int64_t keep, int days);
    // The exchange about to start: its form and its name in the operation
    // list (or a set's request).
    void Begin(const FormState& form, GbkText operation);
    // It ended: listed on top, the one the log shows (listed, not chosen),
    // and kept in the journal, with the message log the run service kept.
    void End(const ExchangeOutcome& outcome);
    // An exchange's record made elsewhere (a set run's): listed and kept as End's.
    void Keep(KeptExchange record);
    // The log shows something else now (no exchange, or one under way).
    void ShowNone() { shown_.reset(); }
    // This session's exchanges, newest first, as the journal keeps them (an
    // in-memory one when no file could be had); waits for the journal (for
    // tests).
    std::vector<KeptExchange> SessionExchanges();
    // Where the journal is (empty before it is opened, or without one).
    QString journalPlace() const { return journalPlace_; }
    // Waits until the journal has written and answered everything asked of
    // it so far (for tests).
    void FlushJournal();

    // What a tester does with the exchange the log shows; each returns the
    // status line's words (code page 936), empty when nothing is to be said.
    // Save writes NAME.log.txt, NAME.request and NAME.response where the user
    // chooses; a failure is a warning.
    std::string SaveShown();
    // Puts it on the clipboard as a curl command for `shell`; for cmd.exe and
    // PowerShell its body is written to a file of its own in the temporary
    // folder, which the command names.
    std::string CopyShown(CurlShell shell) const;
    // Makes `button` copy the command: for a POSIX shell on a click; on
    // Windows, with two shells of their own rules, from a menu that asks which.
    void OfferShells(QPushButton* button, std::function<void(CurlShell)> copy);

    enum class Export { kSet, kHar };
    // Writes the chosen entries to a file the user names; the words come
    // back by journalNote once written.
    void ExportChosen(Export kind);

signals:
    // The user highlighted an entry (one of an earlier session is read from
    // the journal first).
    void chosen(const orvek::KeptExchange& entry);
    // The user asked for the highlighted entry in the form (a double click,
    // or "载入表单" in the list's menu), once it is read.
    void loadAsked(const orvek::KeptExchange& entry);
    // Once, when the journal was opened with something to say, could not be
    // opened, or refused a record; and when an export is done (code page
    // 936, for the status line).
    void journalNote(const std::string& text);

private:
    void Ask(std::function<void(journal::Journal*)> question);
    void Fetch(std::int64_t beforeId, std::uint64_t generation);
    void Choose(int row);
    void Show(KeptExchange entry);
    void LoadCurrent();
    void Kept(std::uint64_t serial, std::int64_t id, const std::string& error);
    void AskForFilter();
    // Whether the dialog's filters narrow the list (the search box aside).
    bool Filtering() const;
    void ShowFilterState();

    QListView* list_;
    QLineEdit* search_;
    QPushButton* filterButton_;
    FileFolders& folders_;
    QWidget* parent_;
    HistoryModel* model_;
    QTimer* searchPause_;
    journal::Filter filter_;  // without its text, which the search box holds
    std::uint64_t lastSerial_ = 0;
    std::map<std::int64_t, std::uint64_t> serials_;  // this session's exchanges by their journal id
    // This session's exchanges the journal has not written yet (or refused),
    // by serial, so that a row is shown at once.
    std::map<std::uint64_t, KeptExchange> unwritten_;
    GbkText pendingOperation_;
    FormState pendingForm_;
    std::unique_ptr<journal::JournalWriter> journal_;
    bool loading_ = false;      // the entry being read goes into the form
    std::int64_t reading_ = 0;  // the journal's id of the entry being read for the list
    QString journalPlace_;
    bool refusing_ = false;  // the journal's last word was a refusal, already told
    std::optional<KeptExchange> shown_;  // the exchange the log shows
};

}  // namespace orvek
