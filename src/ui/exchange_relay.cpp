#include "ui/exchange_relay.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <thread>

namespace orvek {
namespace {

const QEvent::Type kProgressEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ProgressEvent : public QEvent {
public:
    ProgressEvent(const StageEvent& stage, std::shared_ptr<StageChannel> channel)
        : QEvent(kProgressEventType), stage(stage), channel(std::move(channel)) {}
    StageEvent stage;  // its texts stay valid: the worker waits until it is handled
    std::shared_ptr<StageChannel> channel;
};

}  // namespace

ExchangeRelay::ExchangeRelay(QObject* parent) : QObject(parent), starter_(StartExchange) {}

ExchangeRelay::~ExchangeRelay() { Stop(); }

bool ExchangeRelay::Start(std::shared_ptr<ExchangeRecord> record, const ExchangeLimits& limits) {
    if (!record->stop) record->stop = std::make_shared<ExchangeStop>();
    auto channel = std::make_shared<StageChannel>();
    // Runs on the worker's thread: the stage is handled on the window's.
    record->notify = [this, channel](const StageEvent& stage) {
        channel->Deliver([&] { QCoreApplication::postEvent(this, new ProgressEvent(stage, channel)); });
    };
    stop_ = record->stop;
    channel_ = channel;
    record_ = record;
    if (starter_(std::move(record), limits)) return true;
    channel_.reset();
    stop_.reset();
    record_.reset();
    return false;
}

std::string ExchangeRelay::Stop() {
    if (channel_) channel_->Close();
    channel_.reset();
    if (stop_) stop_->Stop();  // its thread need not wait out the server
    stop_.reset();
    std::string received;
    if (record_) {
        // A stopped worker ends within one wait of 50 ms; only then may its
        // record be read.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!record_->finished.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (record_->finished.load()) received = record_->responseBytes;
        record_.reset();
    }
    return received;
}

bool ExchangeRelay::event(QEvent* event) {
    if (event->type() != kProgressEventType) return QObject::event(event);
    auto* progress = static_cast<ProgressEvent*>(event);
    const std::shared_ptr<StageChannel> channel = progress->channel;
    // Posted before a Stop: the worker has gone on, and the stage with it.
    if (channel->closed()) return true;
    emit stage(progress->stage);
    const bool final = IsFinalProgress(progress->stage.code);
    if (final && channel_ == channel) {
        channel_.reset();
        stop_.reset();
        record_.reset();
    }
    channel->Handled();
    if (final) emit finished();
    return true;
}

}  // namespace orvek
