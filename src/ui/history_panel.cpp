#include "history_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <cstdio>

#include "codec.h"
#include "journal_record.h"
#include "window_state.h"
#include "gbk_qt.h"
#include "message_box.h"

namespace orvek {

HistoryPanel::HistoryPanel(QListWidget* list) : QObject(list), list_(list) {
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        if (const ExchangeEntry* entry = Highlighted()) {
            shown_ = entry->serial;
            emit chosen(*entry);
        }
    });
}

HistoryPanel::~HistoryPanel() = default;

void HistoryPanel::KeepJournal(const std::filesystem::path& directory) {
    const std::filesystem::path beside = directory / "TestOrvek_journal.db";
    const std::filesystem::path appData =
        Utf8Path(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString()) /
        "TestOrvek_journal.db";
    // Told on the window's thread, while the panel is there to tell it.
    const auto tell = [panel = QPointer<HistoryPanel>(this)](std::string utf8) {
        QMetaObject::invokeMethod(panel, [panel, text = Utf8ToGbkText(utf8)] {
            if (panel) emit panel->journalNote(text);
        });
    };
    const WindowState retention = LoadWindowState(WindowStatePath(directory));
    journal_ = std::make_unique<journal::JournalWriter>([beside, appData, tell]() -> std::unique_ptr<journal::Journal> {
        std::string refusals;
        for (const std::filesystem::path& path : {beside, appData}) {
            std::error_code made;
            std::filesystem::create_directories(path.parent_path(), made);
            journal::OpenNote note;
            auto opened = journal::Journal::Open(path, &note);
            if (auto* journal = std::get_if<std::unique_ptr<journal::Journal>>(&opened)) {
                if (!note.text.empty()) tell(note.text);
                return std::move(*journal);
            }
            refusals += (refusals.empty() ? "" : "; ") + std::get<std::string>(opened);
        }
        // 日志无法打开 (no journal)
        tell("\xe6\x97\xa5\xe5\xbf\x97\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80 (no journal): " + refusals);
        return nullptr;
    });
    journal_->SetRetention(retention.journalKeep, retention.journalDays);
}

void HistoryPanel::Begin(const LocalTime& now, const FormState& form, std::string operation, std::string requestBytes) {
    pending_ = ExchangeEntry{};
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    pending_.time = time;
    pending_.family = form.action;
    pending_.apiType = form.apiType;
    pending_.operation = std::move(operation);
    pending_.host = form.host;
    pending_.port = form.port;
    pending_.request = std::move(requestBytes);
    pendingForm_ = form;
    pendingStartMs_ = journal::NowMs();
}

void HistoryPanel::End(const ExchangeOutcome& outcome, std::string log) {
    pending_.outcome = outcome.summary;
    pending_.totalMs = outcome.times.total;
    pending_.response = outcome.response;
    pending_.log = std::move(log);
    if (journal_) {
        journal_->Add(journal::RecordOf(pendingForm_, pending_.operation, outcome, pendingStartMs_, pending_.log));
    }
    Add(std::move(pending_));
    pending_ = ExchangeEntry{};
}

void HistoryPanel::Add(ExchangeEntry entry) {
    shown_ = history_.Add(std::move(entry));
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

// 信息输出里没有交换 (no exchange in the log)
constexpr char kNoneShown[] =
    "\xd0\xc5\xcf\xa2\xca\xe4\xb3\xf6\xc0\xef\xc3\xbb\xd3\xd0\xbd\xbb\xbb\xbb (no exchange in the log)";

std::string HistoryPanel::SaveShown(FileFolders& folders, QWidget* parent) const {
    const ExchangeEntry* entry = Shown();
    if (entry == nullptr) return kNoneShown;
    const QString name = folders.Ask(true, QStringLiteral("保存(Save)"), &WindowState::exchangeFolder);
    if (name.isEmpty()) return {};
    // The chooser confirmed NAME only; the three files beside it are asked for.
    if (const auto existing = ExistingExchangeFiles(Utf8Path(name.toStdString())); !existing.empty()) {
        QString list;
        for (const auto& path : existing) list += QLatin1Char('\n') + QString::fromStdString(PathUtf8(path));
        if (!AskYesNo(parent, QStringLiteral("这些文件已经存在，替换吗? (These files exist. Replace them?)") + list)) return {};
    }
    std::string error;
    if (!SaveExchange(*entry, Utf8Path(name.toStdString()), &error)) {
        ShowMessage(parent, QString::fromStdString(error), MessageIcon::kWarning);
        return {};
    }
    folders.Remember(&WindowState::exchangeFolder, name);
    return ToGbk(QStringLiteral("已保存: %1.log.txt, .request, .response").arg(name));
}

std::string HistoryPanel::CopyShown(CurlShell shell) const {
    const ExchangeEntry* entry = Shown();
    if (entry == nullptr) return kNoneShown;
    std::string bodyFile;
    if (shell != CurlShell::kPosix) {
        // Named once and never reused, so that a command copied earlier
        // never sends another exchange's body.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/TestOrvek-XXXXXX.body"));
        file.setAutoRemove(false);
        const std::string_view body = RequestBody(entry->request);
        if (!file.open() || file.write(body.data(), static_cast<qint64>(body.size())) != static_cast<qint64>(body.size()) ||
            !file.flush()) {
            // 无法写入 (cannot write)
            return ToGbk(QStringLiteral("无法写入 (cannot write) %1: %2")
                             .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        }
        bodyFile = QDir::toNativeSeparators(file.fileName()).toStdString();
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(CurlCommand(*entry, shell, bodyFile)));
    // 已复制 curl 命令 (copied): and which exchange
    const char* const forShell[] = {"", ", cmd.exe", ", PowerShell"};
    return std::string("\xd2\xd1\xb8\xb4\xd6\xc6 curl \xc3\xfc\xc1\xee (copied") + forShell[static_cast<int>(shell)] +
           "): " + HistoryLine(*entry);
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
    connect(button, &QPushButton::clicked, this, [copy] { copy(CurlShell::kPosix); });
#endif
}

}  // namespace orvek
