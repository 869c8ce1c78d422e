// The dialog's form filled from elsewhere than its settings file: a kept
// exchange's form back in the window, to be sent again or changed first, and
// a server given on the command line.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "codec/codec.h"
#include "request/assembly.h"
#include "request/catalogue.h"
#include "request/request_reader.h"
#include "journal/journal_record.h"
#include "results/exchange_history.h"
#include "ui/gbk_qt.h"
#include "ui/interface_test_dialog.h"
#include "ui/limited_edits.h"

namespace orvek {
namespace {

// `payload` with the value of its first <DATE> element replaced by `date`
// when that value is written as the samples write a time.
GbkText WithDateOf(const GbkText& payload, const std::string& date) {
    std::string bytes = payload.bytes();
    const std::size_t open = bytes.find("<DATE>");
    const std::size_t from = open == std::string::npos ? open : open + 6;
    const std::size_t to = from == std::string::npos ? from : bytes.find("</DATE>", from);
    if (to == std::string::npos || !HasPlatformDateShape(std::string_view(bytes).substr(from, to - from))) return payload;
    bytes.replace(from, to - from, date);
    return GbkText(std::move(bytes));
}

}  // namespace

void InterfaceTestDialog::LoadIntoForm(const KeptExchange& entry) {
    if (Busy()) return;
    ReadForm();
    // The key is never kept: the form's goes with what comes back.
    auto read = ReadRequestForm(entry.request, form_);
    if (const Error* error = read.failed()) {
        // 无法载入 (cannot be loaded)
        SetStatus(Utf8ToGbkText("\xe6\x97\xa0\xe6\xb3\x95\xe8\xbd\xbd\xe5\x85\xa5 (cannot be loaded): " + error->reason));
        return;
    }
    FormState loaded = read->form;
    // Where it went and the form's terminal and account as they were, which
    // a payload need not carry (a scan has no CID).
    loaded.host = entry.host;
    loaded.port = entry.port;
    loaded.pid = entry.pid;
    loaded.cid = entry.cid;
    const bool familyChanged = loaded.action != form_.action;
    form_ = std::move(loaded);
    // Its time is today's again, where it has the samples' shape: a platform
    // may refuse a request of another day.
    form_.payload = WithDateOf(form_.payload, PlatformDate(clock_()));
    if (familyChanged) FillOpList(OperationCatalogue(form_.action));
    WriteForm();
    if (const char* path = RequestPath(form_.action, form_.apiType)) urlEdit_->setText(FromGbk(path));
    // An edited payload now: the terminal and the account no longer rewrite it.
    lastSample_.clear();
    warning_.clear();
    // 已载入表单 (loaded into the form)
    SetStatus(Utf8ToGbkText("\xe5\xb7\xb2\xe8\xbd\xbd\xe5\x85\xa5\xe8\xa1\xa8\xe5\x8d\x95 (loaded into the form): ") +
              HistoryLine(entry, journal::NowMs()));
}

void InterfaceTestDialog::PointAt(const QString& host, const QString& port) {
    if (!host.isEmpty()) hostEdit_->setText(host);
    if (!port.isEmpty()) portEdit_->setText(port);
}

}  // namespace orvek
