// Shared pieces of the window tests: a dialog in a private module directory,
// message boxes and tones recorded instead of shown and played.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "ui/control_ids.h"
#include "gbk_text.h"
#include "ui/interface_test_dialog.h"
#include "ui/message_box.h"

namespace orvek::testing {

struct ShownMessage {
    QString text;
    MessageIcon icon;
};

class MessageRecorder {
public:
    MessageRecorder() {
        SetMessageInterceptor([this](QWidget*, const QString& text, MessageIcon icon) { shown.push_back({text, icon}); });
    }
    ~MessageRecorder() { SetMessageInterceptor({}); }
    QStringList texts() const {
        QStringList list;
        for (const auto& message : shown) list << message.text;
        return list;
    }
    std::vector<ShownMessage> shown;
};

class ToneRecorder : public TonePlayer {
public:
    explicit ToneRecorder(std::vector<std::pair<int, int>>* played) : played_(played) {}
    void Play(int frequencyHz, int durationMs) override { played_->emplace_back(frequencyHz, durationMs); }

private:
    std::vector<std::pair<int, int>>* played_;
};

// Whether `edit` shows `text` whole: its text does not scroll when the
// cursor goes from its start to its end.
inline bool ShowsWhole(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->home(false);
    edit->grab();  // the scroll is settled when it is painted
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->end(false);
    edit->grab();
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - start == edit->fontMetrics().horizontalAdvance(text);
}

class DialogFixture {
public:
    // `open` false: nothing is constructed until Open (to lay a settings file first).
    explicit DialogFixture(bool open = true) {
        if (open) Open();
    }

    void Open(bool show = true) {
        dialog.reset();
        // Where the journal goes when the program's folder will not take it:
        // never the tester's own.
#ifdef _WIN32
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(directory.filePath(QStringLiteral("data"))).toLocal8Bit());
#else
        qputenv("XDG_DATA_HOME", directory.filePath(QStringLiteral("data")).toUtf8());
#endif
        dialog = std::make_unique<InterfaceTestDialog>(directory.path().toStdString());
        dialog->setTonePlayer(std::make_unique<ToneRecorder>(&tones));
        dialog->setReportOpener([this](const QString& file) {
            reports.push_back(file);
            return opensReports;
        });
        if (show) {
            dialog->show();
            QApplication::setActiveWindow(dialog.get());
            if (!QTest::qWaitForWindowActive(dialog.get())) qWarning("dialog did not become active");
        }
    }

    QLineEdit* edit(int id) const { return static_cast<QLineEdit*>(dialog->control(id)); }
    QPlainTextEdit* text(int id) const { return static_cast<QPlainTextEdit*>(dialog->control(id)); }
    QRadioButton* radio(int id) const { return static_cast<QRadioButton*>(dialog->control(id)); }
    QPushButton* button(int id) const { return static_cast<QPushButton*>(dialog->control(id)); }
    QComboBox* combo(int id) const { return static_cast<QComboBox*>(dialog->control(id)); }
    std::string settingsPath() const { return directory.filePath(QStringLiteral("TestOrvek_pda.ini")).toStdString(); }
    QString log() const { return QString::fromStdString(Utf8(dialog->logText())); }
    QListView* historyList() const { return static_cast<QListView*>(dialog->control(control::kHistoryList)); }
    int historyRows() const { return historyList()->model()->rowCount(); }
    QString historyRow(int row) const { return historyList()->model()->index(row, 0).data().toString(); }
    // An entry is read from the journal off the window's thread: its answer
    // comes before the journal answers the next question, and is handled here.
    void chooseHistoryRow(int row) const {
        historyList()->setCurrentIndex(historyList()->model()->index(row, 0));
        dialog->history();
        QCoreApplication::processEvents();
    }

    QTemporaryDir directory;
    MessageRecorder messages;
    std::vector<std::pair<int, int>> tones;
    QStringList reports;  // the set runs' reports the window opened
    bool opensReports = true;  // whether a browser took them
    std::unique_ptr<InterfaceTestDialog> dialog;
};

}  // namespace orvek::testing
