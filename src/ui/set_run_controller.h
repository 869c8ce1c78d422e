// A request set's run for the window: the run service on a thread of its
// own, each of its events handed to the window's thread as a signal while
// the run waits, so that what a signal refers to stays as it is until it
// has been handled. It knows nothing of the window.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <QString>
#include <memory>
#include <string>
#include <variant>

#include "request/form.h"
#include "sets/set_runner.h"
#include "transport/exchange.h"

class QWidget;

namespace orvek {

class SetRunController : public QObject {
    Q_OBJECT

public:
    explicit SetRunController(QObject* parent = nullptr);
    ~SetRunController() override;

    // Runs `set` with `settings`; false when a run is going or no thread
    // could be started.
    bool Start(sets::RequestSet set, sets::RunSettings settings);

    // Reads the set file `name` on a thread of its own, so that the window
    // never waits on a file; `read` follows on the window's thread, unless
    // Stop came first. False when a read or run is going.
    bool Read(const QString& name);
    bool reading() const { return reading_ != nullptr; }

    // Whether to aim a set that names its own server or key (the words say
    // which) at the form's instead.
    using AimQuestion = std::function<bool(const QString& ownAim)>;
    // Asks the user over `parent`.
    static AimQuestion AskOver(QWidget* parent);
    // The run's settings over the form `base`. The form's host, port and key
    // go over the set's own when it names none, or when `ask` says so: a set
    // written for one installation is often run against another.
    static sets::RunSettings Aim(const sets::RequestSet& set, const FormState& base, const AimQuestion& ask);
    // Ends the run at once: the exchange on the wire is shut, nothing more is
    // handed over, and finished(true) follows before this returns. A read is
    // dropped, and readStopped follows instead.
    void Stop();
    bool running() const { return state_ != nullptr || reading_ != nullptr; }
    // The set and the results of its requests so far; the last run's once it ended.
    const sets::SetRun& run() const;
    // How many requests have begun.
    std::size_t started() const;

signals:
    // The set file read: the set, or what is wrong with it and where.
    void read(const QString& name, std::variant<orvek::sets::RequestSet, QString>& set);
    void readStopped();
    void requestStarted(std::size_t index);
    // The request made and about to go out: its form and every byte of it.
    void requestSending(const orvek::FormState& form, const std::string& requestBytes);
    void requestStage(const orvek::StageEvent& stage);
    // The record of the request's exchange, before its result.
    void requestKept(const orvek::KeptExchange& kept);
    void requestDone(const orvek::sets::StepResult& result);
    void finished(bool stopped);

protected:
    bool event(QEvent* event) override;

private:
    struct State;
    void Finish(bool stopped);

    struct Reading;
    std::shared_ptr<State> state_;
    std::shared_ptr<State> last_;
    std::shared_ptr<Reading> reading_;
};

}  // namespace orvek
