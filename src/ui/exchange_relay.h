// Send Data's exchange for the window: the worker on a thread of its own,
// each stage handed to the window's thread as a signal while the worker
// waits, so that the stage's texts stay valid until it has been handled.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "transport/exchange.h"
#include "transport/stage_channel.h"

namespace orvek {

class ExchangeRelay : public QObject {
    Q_OBJECT

public:
    using Starter = std::function<bool(std::shared_ptr<ExchangeRecord>, ExchangeLimits)>;

    explicit ExchangeRelay(QObject* parent = nullptr);
    ~ExchangeRelay() override;

    // How a worker is started (a test seam).
    void setStarter(Starter starter) { starter_ = std::move(starter); }
    // Starts the exchange of `record`; false when no worker could be started.
    bool Start(std::shared_ptr<ExchangeRecord> record, const ExchangeLimits& limits);
    // Drops the stages still to come and shuts the worker's socket, so its
    // thread ends at once too. Every byte the server had sent by then, when
    // the worker is over within a moment to tell them.
    std::string Stop();
    bool running() const { return channel_ != nullptr; }

signals:
    void stage(const orvek::StageEvent& stage);
    // After the final stage has been handled.
    void finished();

protected:
    bool event(QEvent* event) override;

private:
    Starter starter_;
    std::shared_ptr<StageChannel> channel_;
    std::shared_ptr<ExchangeStop> stop_;
    std::shared_ptr<ExchangeRecord> record_;
};

}  // namespace orvek
