// Renders the dialog for the README: docs/dialog.png at start,
// docs/exchange.png after a completed exchange with a loopback server, and
// docs/history.png enlarged after a few exchanges, one stopped;
// docs/request-set.png after a request set has run.
// Usage: ui_snapshots OUTPUT_DIRECTORY   (QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "codec/codec.h"
#include "ui/control_ids.h"
#include "ui/interface_test_dialog.h"
#include "scripted_server.h"

namespace {

// Stands in for the tone player with a Play that does nothing, so exchanges that finish while the
// pictures are taken make no sound.
class Silent : public orvek::TonePlayer {
public:
    void Play(int, int) override {}
};

// Grabs what the widget shows now into an image at path, prints whether it was written, and
// returns that so main can fold it into the exit status.
bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        // A missing output directory gives 64, kept apart from the 1 that a failed picture or wait
        // gives.
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir settings;  // no settings file: the defaults show
    bool ok = true;
    {
        orvek::InterfaceTestDialog dialog(settings.path().toStdString());
        dialog.show();
        ok &= Save(dialog, out.filePath(QStringLiteral("dialog.png")));
    }
    {
        using namespace orvek::testing;
        // The server reads one request, answers with code 1 and a Content-Length of 1, then
        // closes.
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"), Close()});
        orvek::InterfaceTestDialog dialog(settings.path().toStdString());
        dialog.setTonePlayer(std::make_unique<Silent>());
        dialog.show();
        static_cast<QLineEdit*>(dialog.control(orvek::control::kPortEdit))->setText(QString::number(server.port()));
        // The spy is made before OnSendData so the finish signal cannot be missed; a wait past 10
        // s clears ok, but the picture is still saved.
        QSignalSpy finished(&dialog, &orvek::InterfaceTestDialog::exchangeFinished);
        dialog.OnSendData();
        ok &= finished.wait(10000);
        ok &= Save(dialog, out.filePath(QStringLiteral("exchange.png")));
    }
    {
        using namespace orvek::testing;
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n";
        // The second argument matches the two sends to this server below, each answered with code
        // -7.
        ScriptedServer server({ReadRequest(), Send(answer + "-7"), Close()}, 2);
        // Reads the request and then waits 3000 ms before closing, so the first exchange is still
        // waiting for a header when Stop comes at 700 ms.
        ScriptedServer silent({ReadRequest(), Pause(3000), Close()});
        orvek::InterfaceTestDialog dialog(settings.path().toStdString());
        dialog.setTonePlayer(std::make_unique<Silent>());
        dialog.show();
        // An extra 160 by 120 pixels over the minimum gives the history list room to show its
        // rows.
        dialog.resize(dialog.minimumSize() + QSize(160, 120));
        auto* port = static_cast<QLineEdit*>(dialog.control(orvek::control::kPortEdit));
        auto* pid = static_cast<QLineEdit*>(dialog.control(orvek::control::kPidEdit));
        QSignalSpy finished(&dialog, &orvek::InterfaceTestDialog::exchangeFinished);
        port->setText(QString::number(silent.port()));
        dialog.OnSendData();
        QTest::qWait(700);
        // Stopping here leaves a stopped exchange in the history, below the two that follow.
        dialog.OnStop();
        port->setText(QString::number(server.port()));
        for (const char* terminal : {"P01", "P02"}) {
            pid->clear();
            // Keys are typed rather than set, so the untouched sample payload picks up each
            // terminal's PID.
            QTest::keyClicks(pid, QString::fromLatin1(terminal));  // typed: the sample follows
            dialog.OnSendData();
            // The same spy serves both sends: each wait returns on the next emission after it
            // starts.
            ok &= finished.wait(10000);
        }
        ok &= Save(dialog, out.filePath(QStringLiteral("history.png")));
    }
    {
        using namespace orvek::testing;
        ScriptedServer server(
            {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + orvek::Utf8ToGbkText("1\r\n2026.12.13 09:05:07 0-取件")),
             Close()},
            3);
        const QString setFile = settings.filePath(QStringLiteral("delivery.toml"));
        QFile file(setFile);
        // Three requests share the default PID P01, and each states what it expects: code 1, a
        // body containing the Chinese word, and code -3.
        file.open(QIODevice::WriteOnly);
        file.write("[defaults]\npid = \"P01\"\n"
                   "[[request]]\nname = \"pick-up\"\nop = \"0\"\nexpect = 1\n"
                   "[[request]]\nname = \"query the item\"\nop = \"A\"\nbody_contains = \"取件\"\n"
                   "[[request]]\nname = \"deliver\"\nop = \"3\"\nexpect = -3\n");
        file.close();
        orvek::InterfaceTestDialog dialog(settings.path().toStdString());
        dialog.setTonePlayer(std::make_unique<Silent>());
        // Returns setFile whatever is asked, so OnRunSet loads the set without showing a file
        // dialog.
        dialog.setFileChooser([&](bool, const QString&, const QString&) { return setFile; });
        dialog.setReportOpener([](const QString&) { return true; });  // a picture is taken, no browser opened
        dialog.show();
        dialog.resize(dialog.minimumSize() + QSize(160, 120));
        static_cast<QLineEdit*>(dialog.control(orvek::control::kPortEdit))->setText(QString::number(server.port()));
        // The wait is on setRunFinished, not exchangeFinished, so the picture shows the whole run
        // and its summary.
        QSignalSpy finished(&dialog, &orvek::InterfaceTestDialog::setRunFinished);
        dialog.OnRunSet();
        ok &= finished.wait(10000);
        ok &= Save(dialog, out.filePath(QStringLiteral("request-set.png")));
    }
    // Returns 0 only when every picture was written and every wait ended in time.
    return ok ? 0 : 1;
}
