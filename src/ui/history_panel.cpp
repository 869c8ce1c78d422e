/*
 * Drives the history list: a HistoryModel filled page by page from a journal through a
 * JournalWriter, restarted by the search box and the filter dialog. The chosen exchange can be
 * shown, loaded, saved, copied as curl and exported. Journal work is sent as questions through
 * Ask, and answers return to the window's thread by invokeMethod through a QPointer, so a
 * destroyed panel drops them. Each exchange of this session gets a serial and stays in unwritten_
 * until the journal returns its id, which serials_ maps back to the serial.
 */
#include "ui/history_panel.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <future>

#include "codec/codec.h"
#include "journal/har.h"
#include "journal/journal_places.h"
#include "journal/journal_record.h"
#include "journal/set_export.h"
#include "reports/report_text.h"
#include "results/exchange_files.h"
#include "results/http_message.h"
#include "settings/window_state.h"
#include "ui/gbk_qt.h"
#include "ui/history_filter.h"
#include "ui/history_model.h"
#include "ui/message_box.h"

namespace orvek {
namespace {

// A page of the list: a few screens, read in well under a millisecond.
constexpr std::int64_t kPage = 200;
// Typing pauses this long before the journal is searched.
constexpr int kSearchPauseMs = 250;
// This session's exchanges a journal refused, kept for the list.
constexpr std::size_t kUnwrittenLimit = 1000;

// 信息输出里没有交换 (no exchange in the log)
constexpr char kNoneShown[] =
    "\xd0\xc5\xcf\xa2\xca\xe4\xb3\xf6\xc0\xef\xc3\xbb\xd3\xd0\xbd\xbb\xbb\xbb (no exchange in the log)";

}  // namespace

// The panel is parented to the list, so it lives as long as the view. The model and the search
// timer are children of the panel.
HistoryPanel::HistoryPanel(QListView* list, QLineEdit* search, QPushButton* filter, FileFolders& folders, QWidget* parent)
    : QObject(list), list_(list), search_(search), filterButton_(filter), folders_(folders), parent_(parent),
      model_(new HistoryModel(this)), searchPause_(new QTimer(this)) {
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);  // a million rows are never measured one by one
    // Every move of the current row reads that exchange for showing.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Choose(current.row()); });
    search_->setPlaceholderText(QStringLiteral("搜索 (search)"));
    search_->setClearButtonEnabled(true);
    searchPause_->setSingleShot(true);
    searchPause_->setInterval(kSearchPauseMs);
    // Each keystroke restarts the single-shot timer, so the model restarts only after typing
    // pauses for kSearchPauseMs. Fetch reads the box's text at that point.
    connect(search_, &QLineEdit::textChanged, searchPause_, qOverload<>(&QTimer::start));
    connect(searchPause_, &QTimer::timeout, model_, &HistoryModel::Restart);
    connect(filterButton_, &QPushButton::clicked, this, &HistoryPanel::AskForFilter);

    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        list_->setCurrentIndex(at);
        LoadCurrent();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction(QStringLiteral("载入表单(Load into form)"), this, [this] { LoadCurrent(); })
            ->setEnabled(list_->currentIndex().isValid());
        menu.addSeparator();
        // Export needs a journal and at least one selected row. Loading needs only a current row.
        const bool any = journal_ != nullptr && !list_->selectionModel()->selectedRows().isEmpty();
        menu.addAction(QStringLiteral("导出为请求集 (Export as request set)..."), this, [this] { ExportChosen(Export::kSet); })
            ->setEnabled(any);
        menu.addAction(QStringLiteral("导出为 HAR (Export as HAR)..."), this, [this] { ExportChosen(Export::kHar); })
            ->setEnabled(any);
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
}

HistoryPanel::~HistoryPanel() = default;

void HistoryPanel::Ask(std::function<void(journal::Journal*)> question) {
    // Before KeepJournal sets a writer, the question is dropped and never runs.
    if (journal_) journal_->Ask(std::move(question));
}

void HistoryPanel::FlushJournal() {
    if (journal_) journal_->Flush();
}

void HistoryPanel::KeepJournal(const std::filesystem::path& directory, std::int64_t keep, int days) {
    // Told on the window's thread, while the panel is there to hear it.
    const auto tell = [panel = QPointer<HistoryPanel>(this)](std::function<void(HistoryPanel&)> what) {
        QMetaObject::invokeMethod(panel, [panel, what = std::move(what)] {
            if (panel) what(*panel);
        });
    };
    // The places are resolved here. The factory below opens the first of them that works and
    // reports where through tell.
    const std::vector<std::filesystem::path> places = journal::JournalPlaces(directory);
    journal_ = std::make_unique<journal::JournalWriter>([places, tell]() -> std::unique_ptr<journal::Journal> {
        journal::OpenedJournal opened = journal::OpenFirstOf(places);
        const QString where = QDir::toNativeSeparators(QString::fromStdString(PathUtf8(opened.path)));
        // Without a file anywhere, this session's exchanges are kept in memory.
        const bool none = opened.journal == nullptr;
        // In that case journalPlace_ is left empty, and it is shown as "-" in the tooltips and in
        // the filter dialog.
        if (none) opened.journal = journal::Journal::InMemory();
        tell([where, note = opened.note, none](HistoryPanel& panel) {
            panel.journalPlace_ = none ? QString() : where;
            panel.ShowFilterState();
            // 日志无法打开 (no journal), 本次的交换只保存在内存中 (this session's exchanges are kept in memory)
            if (none) {
                emit panel.journalNote(Utf8ToGbkText(
                    "\xe6\x97\xa5\xe5\xbf\x97\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80 (no journal): " + note +
                    "; \xe6\x9c\xac\xe6\xac\xa1\xe7\x9a\x84\xe4\xba\xa4\xe6\x8d\xa2\xe5\x8f\xaa\xe4\xbf\x9d\xe5\xad\x98\xe5\x9c\xa8"
                    "\xe5\x86\x85\xe5\xad\x98\xe4\xb8\xad (kept in memory for this session)"));
            } else if (!note.empty()) {
                emit panel.journalNote(Utf8ToGbkText(note));
            }
        });
        return std::move(opened.journal);
    });
    // A journal found damaged while in use is set aside and a new one begun:
    // said, and the list shows the new journal.
    journal_->OnNote([tell](const std::string& note) {
        tell([note](HistoryPanel& panel) {
            emit panel.journalNote(Utf8ToGbkText(note));
            // The old rows belong to the journal that was set aside, so the list is fetched again
            // from the new one.
            panel.model_->Restart();
        });
    });
    journal_->SetRetention(keep, days);
    // The model is a child of the panel, so the captured this cannot be outlived by the fetcher.
    model_->setFetcher([this](std::int64_t beforeId, std::uint64_t generation) { Fetch(beforeId, generation); });
    // Once the window is up: the journal is opened beside its start, not in it.
    QTimer::singleShot(0, model_, &HistoryModel::Restart);
}

void HistoryPanel::Fetch(std::int64_t beforeId, std::uint64_t generation) {
    journal::Filter filter = filter_;
    filter.text = search_->text().trimmed().toStdString();
    // Pages after the first continue below the oldest id of the previous page.
    if (beforeId > 0) filter.beforeId = beforeId;
    // The time is taken here, on the window's thread, and used to format every line of this page.
    const std::int64_t today = journal::NowMs();
    Ask([panel = QPointer<HistoryPanel>(this), filter, generation, today](journal::Journal* journal) {
        std::vector<journal::Record> records;
        // One more than a page is asked for only to learn whether older records exist. If 201 are
        // found there are more, and the 201st is dropped.
        if (journal != nullptr) records = journal->Find(filter, 0, kPage + 1);
        const bool more = static_cast<std::int64_t>(records.size()) > kPage;
        if (more) records.pop_back();
        std::vector<HistoryModel::Row> rows;
        rows.reserve(records.size());
        for (const journal::Record& record : records) {
            rows.push_back({record.id, 0, FromGbk(HistoryLine(record, today))});
        }
        QMetaObject::invokeMethod(panel, [panel, rows = std::move(rows), generation, more]() mutable {
            if (!panel) return;
            for (HistoryModel::Row& row : rows) {
                // Marking journal rows with their session serial lets Append drop rows that were
                // already prepended this session.
                if (const auto mine = panel->serials_.find(row.id); mine != panel->serials_.end()) row.serial = mine->second;
            }
            panel->model_->Append(generation, std::move(rows), more);
        });
    });
}

void HistoryPanel::Begin(const FormState& form, GbkText operation) {
    // The form and operation are held until End, which turns them and the outcome into the kept
    // record. End moves the operation out, so each Begin serves one End.
    pendingForm_ = form;
    pendingOperation_ = std::move(operation);
}

void HistoryPanel::End(const ExchangeOutcome& outcome) { Keep(KeptOf(pendingForm_, std::move(pendingOperation_), outcome)); }

void HistoryPanel::Keep(KeptExchange record) {
    // Serials are pre-incremented from lastSerial_ and only grow, so each exchange of this session
    // gets a new one.
    const std::uint64_t serial = ++lastSerial_;
    // A journal that refuses records (a full disk) keeps the newest of them here.
    if (unwritten_.size() >= kUnwrittenLimit) unwritten_.erase(unwritten_.begin());
    const auto kept = unwritten_.insert_or_assign(serial, record).first;
    // The newest exchange becomes the one that Save and Copy act on, even before it is chosen in
    // the list.
    shown_ = kept->second;
    // Listed on top at once unless a search or filter decides what is
    // listed: then the list is asked again once the journal has it.
    const bool filtered = !search_->text().trimmed().isEmpty() || Filtering();
    // Without a journal nothing would restart the list, so the row is prepended even while
    // filtering.
    if (!filtered || !journal_) model_->Prepend({0, serial, FromGbk(HistoryLine(record, journal::NowMs()))});
    if (!journal_) return;
    journal_->Add(std::move(record), [panel = QPointer<HistoryPanel>(this), serial, writer = journal_.get(),
                                      filtered](std::int64_t id) {
        // An id of 0 means the journal refused the record. Its reason is read from the writer
        // right away, still inside the writer's callback.
        const std::string error = id == 0 ? writer->lastError() : std::string();
        QMetaObject::invokeMethod(panel, [panel, serial, id, error, filtered] {
            if (!panel) return;
            panel->Kept(serial, id, error);
            // A filtered list is fetched again, so the new exchange appears only if it matches.
            if (filtered && id != 0) panel->model_->Restart();
        });
    });
}

void HistoryPanel::Kept(std::uint64_t serial, std::int64_t id, const std::string& error) {
    if (id != 0) {
        // From now on the journal's copy is used: the row gets its id and the copy in memory is
        // released.
        serials_[id] = serial;
        unwritten_.erase(serial);
        model_->SetId(serial, id);
        refusing_ = false;
        return;
    }
    if (refusing_) return;  // said once, until the journal keeps one again
    // For example, three refusals in a row give one note, while a success followed by a refusal
    // gives another.
    refusing_ = true;
    // 日志没有保存这次交换 (the journal did not keep this exchange)
    emit journalNote(Utf8ToGbkText("\xe6\x97\xa5\xe5\xbf\x97\xe6\xb2\xa1\xe6\x9c\x89\xe4\xbf\x9d\xe5\xad\x98\xe8\xbf\x99"
                                   "\xe6\xac\xa1\xe4\xba\xa4\xe6\x8d\xa2 (the journal did not keep this exchange): " + error));
}

void HistoryPanel::Choose(int row) {
    const HistoryModel::Row* chosenRow = model_->At(row);
    if (chosenRow == nullptr) return;
    // A row not yet written is shown from memory without asking the journal.
    if (const auto mine = unwritten_.find(chosenRow->serial); chosenRow->id == 0 && mine != unwritten_.end()) {
        Show(mine->second);
        return;
    }
    const std::int64_t id = chosenRow->id;
    // Marking the read as under way lets LoadCurrent wait for it instead of asking twice.
    reading_ = id;
    Ask([panel = QPointer<HistoryPanel>(this), id](journal::Journal* journal) {
        std::optional<journal::Record> record = journal != nullptr ? journal->Get(id) : std::nullopt;
        if (!record) return;
        QMetaObject::invokeMethod(panel, [panel, id, record = std::move(*record)] {
            // Only while it is still the one highlighted.
            if (!panel) return;
            // The user may have moved to another row while the journal was reading, so a reply for
            // a different row is discarded.
            const HistoryModel::Row* now = panel->model_->At(panel->list_->currentIndex().row());
            if (now == nullptr || now->id != id) return;
            panel->reading_ = 0;
            panel->Show(record);
        });
    });
}

void HistoryPanel::Show(KeptExchange entry) {
    shown_ = std::move(entry);
    emit chosen(*shown_);
    // A load request waits for the next exchange shown and is answered once.
    if (loading_) {
        loading_ = false;
        emit loadAsked(*shown_);
    }
}

// Read again whatever is shown: the highlighted entry may be another by now.
void HistoryPanel::LoadCurrent() {
    const HistoryModel::Row* row = model_->At(list_->currentIndex().row());
    if (row == nullptr) return;
    loading_ = true;
    if (row->id != 0 && row->id == reading_) return;  // its read is under way and brings it
    // Otherwise the entry is read again, and its Show emits loadAsked.
    Choose(list_->currentIndex().row());
}

std::vector<KeptExchange> HistoryPanel::SessionExchanges() {
    std::vector<KeptExchange> exchanges;
    if (!journal_) return exchanges;
    // The writer is flushed first, so exchanges still queued in it are found by id.
    journal_->Flush();
    std::vector<std::int64_t> ids;
    for (const auto& [id, serial] : serials_) ids.push_back(id);
    std::promise<std::vector<KeptExchange>> answer;
    journal_->Ask([&answer, &ids](journal::Journal* journal) {
        std::vector<KeptExchange> found;
        for (auto id = ids.rbegin(); journal != nullptr && id != ids.rend(); ++id) {
            if (auto record = journal->Get(*id)) found.push_back(std::move(*record));
        }
        answer.set_value(std::move(found));
    });
    // This blocks the window's thread until the journal answers. answer and ids are captured by
    // reference only because of this wait.
    exchanges = answer.get_future().get();
    // Exchanges never written go in front, each one inserted ahead of the one before.
    for (const auto& [serial, record] : unwritten_) exchanges.insert(exchanges.begin(), record);
    return exchanges;
}

void HistoryPanel::AskForFilter() {
    const std::optional<journal::Filter> chosenFilter = AskHistoryFilter(filter_, journalPlace_, parent_);
    // Cancel keeps the current filter and the current list.
    if (!chosenFilter) return;
    filter_ = *chosenFilter;
    ShowFilterState();
    model_->Restart();
}

bool HistoryPanel::Filtering() const { return journal::AsksBeyondText(filter_); }

void HistoryPanel::ShowFilterState() {
    // The star marks a filter that asks for more than the search text.
    filterButton_->setText(Filtering() ? QStringLiteral("筛选*") : QStringLiteral("筛选..."));
    const QString place = journalPlace_.isEmpty() ? QStringLiteral("-") : journalPlace_;
    const QString where = QStringLiteral("\n交换日志 (journal): %1").arg(place);
    search_->setToolTip(QStringLiteral("在载荷和应答里搜索, 中文也可 (search payloads and answers)") + where);
    filterButton_->setToolTip(QStringLiteral("按结果、返回码、接口、操作、PDA、服务器、时间筛选 (filter)") + where);
}

std::string HistoryPanel::SaveShown() {
    if (!shown_) return kNoneShown;
    // NAME.request, NAME.response and NAME.log.txt: offered as the terminal and the time.
    QString terminal = FromGbk(shown_->pid.empty() ? GbkText("exchange") : shown_->pid);
    // Control characters and characters that file names cannot hold become '_'. So PID "A/B:1"
    // offers "A_B_1-" followed by the exchange's time as yyyyMMdd-HHmmss.
    for (QChar& c : terminal) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');  // no folder, no device
    }
    const QString offered = QStringLiteral("%1-%2").arg(
        terminal, QDateTime::fromMSecsSinceEpoch(shown_->timeMs).toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString name = folders_.Ask(true, QStringLiteral("保存(Save)"), &WindowState::exchangeFolder, offered);
    // An empty return means the user cancelled or the save failed. Otherwise the returned text is
    // a message in code page 936.
    if (name.isEmpty()) return {};
    // The chooser confirmed NAME only; the three files beside it are asked for.
    if (const auto existing = ExistingExchangeFiles(Utf8Path(name.toStdString())); !existing.empty()) {
        QString list;
        for (const auto& path : existing) list += QLatin1Char('\n') + QString::fromStdString(PathUtf8(path));
        if (!AskYesNo(parent_, QStringLiteral("这些文件已经存在，替换吗? (These files exist. Replace them?)") + list)) return {};
    }
    if (const Done saved = SaveExchange(*shown_, Utf8Path(name.toStdString())); !saved) {
        ShowMessage(parent_, QString::fromStdString(saved.error().reason), MessageIcon::kWarning);
        return {};
    }
    // Only a completed save changes the remembered exchange folder.
    folders_.Remember(&WindowState::exchangeFolder, name);
    return ToGbk(QStringLiteral("已保存: %1.log.txt, .request, .response").arg(name)).bytes();
}

std::string HistoryPanel::CopyShown(CurlShell shell) const {
    if (!shown_) return kNoneShown;
    std::string bodyFile;
    if (shell != CurlShell::kPosix) {
        // Named once and never reused, so that a command copied earlier
        // never sends another exchange's body.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/TestOrvek-XXXXXX.body"));
        // The file must outlive this function, because the copied command names it.
        file.setAutoRemove(false);
        const std::string_view body = RequestBody(shown_->request);
        if (!file.open() || file.write(body.data(), static_cast<qint64>(body.size())) != static_cast<qint64>(body.size()) ||
            !file.flush()) {
            // 无法写入 (cannot write)
            return ToGbk(QStringLiteral("无法写入 (cannot write) %1: %2")
                             .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()))
                .bytes();
        }
        bodyFile = QDir::toNativeSeparators(file.fileName()).toStdString();
    }
    // The command is taken as UTF-8 text.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(CurlCommand(*shown_, shell, bodyFile)));
    // 已复制 curl 命令 (copied): and which exchange
    const char* const forShell[] = {"", ", cmd.exe", ", PowerShell"};
    return std::string("\xd2\xd1\xb8\xb4\xd6\xc6 curl \xc3\xfc\xc1\xee (copied") + forShell[static_cast<int>(shell)] +
           "): " + HistoryLine(*shown_, journal::NowMs());
}

void HistoryPanel::OfferShells(QPushButton* button, std::function<void(CurlShell)> copy) {
#ifdef _WIN32
    auto* menu = new QMenu(button);
    menu->addAction(QStringLiteral("用于 cmd.exe (for cmd.exe)"), this, [copy] { copy(CurlShell::kCmd); });
    menu->addAction(QStringLiteral("用于 PowerShell (for PowerShell)"), this, [copy] { copy(CurlShell::kPowerShell); });
    // Shown on a click rather than set on the button, whose arrow would take
    // the room its caption needs.
    connect(button, &QPushButton::clicked, menu, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
#else
    // On other platforms a single click copies the command for a POSIX shell.
    connect(button, &QPushButton::clicked, this, [copy] { copy(CurlShell::kPosix); });
#endif
}

void HistoryPanel::ExportChosen(Export kind) {
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        // Rows that exist only in memory have no id, so they are left out of an export.
        if (const HistoryModel::Row* row = model_->At(index.row()); row != nullptr && row->id != 0) ids.push_back(row->id);
    }
    if (ids.empty() || !journal_) return;
    const QString title = kind == Export::kSet ? QStringLiteral("导出为请求集 (Export as request set)")
                                               : QStringLiteral("导出为 HAR (Export as HAR)");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    const QString name = folders_.Ask(true, title, &WindowState::exchangeFolder,
                                      QStringLiteral("TestOrvek-%1.%2").arg(stamp, kind == Export::kSet ? "toml" : "har"));
    if (name.isEmpty()) return;
    // The folder is remembered before the file is written, so it is kept even if writing fails.
    folders_.Remember(&WindowState::exchangeFolder, name);
    Ask([panel = QPointer<HistoryPanel>(this), ids, kind, file = name.toStdString()](journal::Journal* journal) {
        std::vector<journal::Record> records;
        for (const std::int64_t id : ids) {
            // Ids the journal no longer holds are skipped, so count can be lower than the number
            // of selected rows.
            if (auto record = journal != nullptr ? journal->Get(id) : std::nullopt) records.push_back(std::move(*record));
        }
        const std::size_t count = records.size();
        const bool written = WriteTextFile(file, kind == Export::kSet ? journal::SetOf(std::move(records))
                                                                      : journal::HarOf(records));
        // The outcome reaches the user as a journal note on the window's thread, and only while
        // the panel still exists.
        QMetaObject::invokeMethod(panel, [panel, written, count, file] {
            if (!panel) return;
            const QString where = QDir::toNativeSeparators(QString::fromStdString(file));
            emit panel->journalNote(ToGbk(written ? QStringLiteral("已导出 %1 个交换 (exported): %2").arg(count).arg(where)
                                                  : QStringLiteral("无法写入 (cannot write) %1").arg(where))
                                        .bytes());
        });
    });
}

}  // namespace orvek
