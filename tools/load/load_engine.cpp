/*
 * Drives a load test. RunLoad splits the connections and the request rate across threads, and each
 * thread runs a Worker that moves its share of nonblocking connections through the connect, send
 * and receive states with one wait call per turn. Every worker pulls requests from one shared Run
 * counter. That counter walks the terminals round robin and walks each terminal through its own
 * sequence, and it stops handing out requests at the request limit, the time limit or the stop
 * flag. Each worker records per-name totals and a per-second series under its own mutex. The main
 * thread polls every 20 ms to sample busy connections and report progress, then merges everything
 * once all threads have ended.
 */
#include "load/load_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "load/load_socket.h"
#include "sets/set_runner.h"
#include "transport/exchange.h"
#include "transport/response_reader.h"

namespace orvek::load {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t Microseconds(Clock::duration duration) {
    return static_cast<std::uint64_t>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count()));
}

// What every thread shares: the plan, the count of requests handed out, the
// end of the run.
struct Run {
    // These are references: the plan and options must outlive the run. stop may be null, and Over
    // allows for that.
    const LoadPlan& plan;
    const LoadOptions& options;
    const std::atomic<bool>* stop;
    Clock::time_point start, end;  // end: Clock::time_point::max() without a time limit
    std::uint64_t limit;           // requests at most
    // Every worker increments this counter. Relaxed ordering is enough because each number is only
    // used to pick one request.
    std::atomic<std::uint64_t> handedOut{0};

    // Only consulted before new work is handed out; slots already busy are still drained after the
    // run is over.
    bool Over(Clock::time_point now) const { return now >= end || (stop != nullptr && stop->load()); }
    // The next request: terminal after terminal, each through its own sequence.
    const PlannedRequest* Next() {
        // The counter keeps climbing past the limit as workers keep asking, but every number at or
        // above the limit returns null.
        const std::uint64_t n = handedOut.fetch_add(1, std::memory_order_relaxed);
        if (n >= limit) return nullptr;
        const std::uint64_t terminals = plan.terminals.size();
        // With 3 terminals, n = 0, 1 and 2 take the first request of terminals 0, 1 and 2, n = 3
        // takes terminal 0's second request, and each sequence wraps by the modulo.
        const std::vector<PlannedRequest>& sequence = plan.terminals[n % terminals];
        return &sequence[(n / terminals) % sequence.size()];
    }
};

// One connection of a thread, carrying one request at a time.
struct Slot {
    enum class State { kIdle, kConnecting, kSending, kReceiving };
    State state = State::kIdle;
    sockets::Handle handle = sockets::kNoHandle;
    const PlannedRequest* request = nullptr;
    // Counts the bytes of request->bytes already written, so a partial send resumes at that point.
    std::size_t sent = 0;
    // What came back so far: a connection holds no more than its answer,
    // so that thousands of them cost little.
    std::string received;
    // scheduled is where latency is measured from. deadline is the start time plus timeoutMs and
    // covers connecting, sending and receiving together.
    Clock::time_point scheduled, deadline;
};

// The client's reading of an answer, run again over all of it whenever more
// has come (answers are short and come in one or two pieces), in fields
// that one thread shares among its connections.
class Reading {
public:
    // The phase the answer is in after `bytes`; with `closed`, the phase it
    // ends in.
    ResponseReader::Phase Read(std::string_view bytes, bool closed) {
        // Only the span touched last time or this time is zeroed, plus 2 bytes, capped at
        // kResponseField. After a 300-byte read followed by a 500-byte one, 502 bytes of each
        // field are cleared.
        const std::size_t used = std::min(std::max(used_, bytes.size()) + 2, kResponseField);
        std::memset(header_.get(), 0, used);
        std::memset(body_.get(), 0, used);
        used_ = bytes.size();
        // A fresh reader parses from byte 0 on every call, because the fields are shared by every
        // slot of the thread and keep no slot's progress.
        ResponseReader reader(header_.get(), body_.get());
        for (const char byte : bytes) {
            // Once complete or rejected, any further bytes are ignored.
            if (Done(reader.phase())) break;
            reader.Take(byte);
        }
        while (closed && !Done(reader.phase())) reader.EndPhase();
        return reader.phase();
    }
    const char* body() const { return body_.get(); }

private:
    static bool Done(ResponseReader::Phase phase) {
        return phase == ResponseReader::Phase::kComplete || phase == ResponseReader::Phase::kBadStatus;
    }
    // The () zero-initialises both fields before their first use.
    std::unique_ptr<char[]> header_{new char[kResponseField]()};
    std::unique_ptr<char[]> body_{new char[kResponseField]()};
    std::size_t used_ = 0;
};

// Runs one thread's loop over its slots. stats_ and seconds_ are written here and read by the main
// thread through Snapshot and Series, hence the mutex.
class Worker {
public:
    // rate is this thread's share of the total. A value of 0 or less means a slot starts its next
    // request as soon as it is idle.
    Worker(Run& run, int connections, double rate)
        : run_(run), slots_(static_cast<std::size_t>(connections)), rate_(rate), stats_(run.plan.names.size()) {}

    void Loop() {
        // The interval is the gap between scheduled moments: a rate of 200 per second gives 5 ms.
        const auto interval = rate_ > 0 ? std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(1.0 / rate_))
                                        : Clock::duration::zero();
        Clock::time_point due = run_.start;
        // Latches once Next returns null, so this thread stops asking for requests.
        bool exhausted = false;
        std::vector<sockets::Watch> watches;
        std::vector<Slot*> watched;
        for (;;) {
            Clock::time_point now = Clock::now();
            const bool over = exhausted || run_.Over(now);
            if (!over) {
                for (Slot& slot : slots_) {
                    if (slot.state != Slot::State::kIdle) continue;
                    // A paced thread stops filling slots while the next moment lies ahead; the
                    // idle slots left over wait for a later turn.
                    if (rate_ > 0 && due > now) break;
                    const PlannedRequest* request = run_.Next();
                    if (request == nullptr) {
                        exhausted = true;
                        break;
                    }
                    // Open model: the latency counts from the request's own
                    // moment, even when it starts late for want of a slot.
                    Start(slot, *request, rate_ > 0 ? due : now, now);
                    // due advances by one interval per request started. When slots run short, due
                    // falls behind now, and the backlog starts back to back with latency counted
                    // from each request's due moment.
                    due += interval;
                }
            }
            watches.clear();
            watched.clear();
            // Wakes at most 50 ms ahead, and earlier for the nearest slot deadline or the next due
            // request.
            Clock::time_point wake = now + std::chrono::milliseconds(50);
            for (Slot& slot : slots_) {
                if (slot.state == Slot::State::kIdle) continue;
                // The flag is set for slots still connecting or sending, which wait to write;
                // receiving slots wait only to read.
                watches.push_back({slot.handle, slot.state != Slot::State::kReceiving, false});
                watched.push_back(&slot);
                wake = std::min(wake, slot.deadline);
            }
            // The main thread reads this to sample how many connections are in use.
            busy_.store(static_cast<int>(watches.size()), std::memory_order_relaxed);
            // The loop exits only when no new work may start and every slot has finished or
            // failed.
            if (over && watches.empty()) break;
            if (!over && rate_ > 0) wake = std::min(wake, due);
            // Rounded up: a wait of nothing would spin until the next request is due.
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            // Clamped to 0 through 50, so a deadline already passed yields a wait of 0.
            sockets::Wait(watches, static_cast<int>(std::clamp<long long>(waitMs, 0, 50)));
            now = Clock::now();
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (watches[i].ready) Advance(*watched[i], now);
                // Deadlines are checked for every watched slot, even one without an event, after
                // Advance has run; a slot that Advance left idle is skipped.
                if (watched[i]->state != Slot::State::kIdle && now >= watched[i]->deadline) {
                    Fail(*watched[i], ErrorKind::kTimeOut);
                }
            }
        }
        // The run's length is taken from the latest of these finish times.
        last_ = Clock::now();
    }

    // A copy of what is counted so far.
    std::vector<NameStats> Snapshot() const {
        // The copy is taken under the lock, so the reader never sees a half-updated NameStats.
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }
    Clock::time_point last() const { return last_; }
    std::vector<SecondStats> Series() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seconds_;
    }
    int busy() const { return busy_.load(std::memory_order_relaxed); }

private:
    void Start(Slot& slot, const PlannedRequest& request, Clock::time_point scheduled, Clock::time_point now) {
        slot.request = &request;
        slot.scheduled = scheduled;
        // The deadline counts from the actual start, not from scheduled, so a late start does not
        // time out at once.
        slot.deadline = now + std::chrono::milliseconds(run_.options.timeoutMs);
        slot.sent = 0;
        slot.received.clear();
        slot.handle = sockets::Open();
        if (slot.handle == sockets::kNoHandle) {
            std::lock_guard<std::mutex> lock(mutex_);
            // A slot that cannot open a socket counts as not sent. That is neither an error nor a
            // latency, and it stays out of the per-second series.
            ++stats_[request.name].notSent;
            slot.state = Slot::State::kIdle;
            return;
        }
        bool pending = false;
        const sockets::Failure failure = sockets::Connect(slot.handle, run_.plan.addressBe, run_.plan.port, &pending);
        if (failure != sockets::Failure::kNone) {
            slot.state = Slot::State::kConnecting;  // so that Fail closes it
            Fail(slot, failure == sockets::Failure::kRefused ? ErrorKind::kRefused : ErrorKind::kOther);
            return;
        }
        // A connect that completes at once goes straight to sending, but the first send still
        // waits until Wait reports the socket ready.
        slot.state = pending ? Slot::State::kConnecting : Slot::State::kSending;
    }

    void Advance(Slot& slot, Clock::time_point now) {
        // A successful connect falls through to a send attempt in the same call. A send makes one
        // attempt and returns, so a large request takes several wake-ups.
        if (slot.state == Slot::State::kConnecting) {
            const sockets::Failure failure = sockets::ConnectOutcome(slot.handle);
            if (failure != sockets::Failure::kNone) {
                Fail(slot, failure == sockets::Failure::kRefused ? ErrorKind::kRefused
                           : failure == sockets::Failure::kReset ? ErrorKind::kReset
                                                                 : ErrorKind::kOther);
                return;
            }
            slot.state = Slot::State::kSending;
        }
        if (slot.state == Slot::State::kSending) {
            const std::string& bytes = slot.request->bytes;
            sockets::Failure failure = sockets::Failure::kNone;
            const long sent = sockets::Send(slot.handle, bytes.data() + slot.sent, bytes.size() - slot.sent, &failure);
            if (sent < 0) {
                Fail(slot, failure == sockets::Failure::kReset ? ErrorKind::kReset : ErrorKind::kOther);
                return;
            }
            slot.sent += static_cast<std::size_t>(sent);
            // Receiving starts only when every byte is out.
            if (slot.sent == bytes.size()) slot.state = Slot::State::kReceiving;
            return;
        }
        if (slot.state != Slot::State::kReceiving) return;
        char buffer[16384];
        // Reads until the socket would block, so one wake-up drains everything that has arrived.
        for (;;) {
            std::size_t count = 0;
            sockets::Failure failure = sockets::Failure::kNone;
            const sockets::Received got = sockets::Receive(slot.handle, buffer, sizeof buffer, &count, &failure);
            if (got == sockets::Received::kWouldBlock) return;
            if (got == sockets::Received::kFailed) {
                Fail(slot, failure == sockets::Failure::kReset ? ErrorKind::kReset : ErrorKind::kOther);
                return;
            }
            const bool closed = got == sockets::Received::kClosed;
            // Nothing beyond the longest answer the client reads is kept.
            if (!closed) slot.received.append(buffer, std::min(count, 2 * kResponseField - slot.received.size()));
            // The whole kept answer is parsed again each time. A closed read adds no bytes but
            // lets the reader finish its phases.
            const ResponseReader::Phase phase = reading_.Read(slot.received, closed);
            if (phase == ResponseReader::Phase::kBadStatus) {
                Fail(slot, ErrorKind::kBadStatus);
                return;
            }
            if (phase == ResponseReader::Phase::kComplete) {
                // The leading integer of the body is the result code; an answer without one is
                // recorded as having no result code.
                const std::optional<std::int32_t> code = ReadInteger(reading_.body());
                Record(*slot.request, code, code ? ErrorKind::kCount : ErrorKind::kNoCode, now, slot.scheduled);
                Close(slot);
                return;
            }
        }
    }

    void Fail(Slot& slot, ErrorKind kind) {
        // Failures are stamped with the current time, not the wake-up time that Advance received.
        Record(*slot.request, std::nullopt, kind, Clock::now(), slot.scheduled);
        Close(slot);
    }

    static void Close(Slot& slot) {
        sockets::Close(slot.handle);
        slot.handle = sockets::kNoHandle;
        slot.state = Slot::State::kIdle;
    }

    // `kind` is kCount when a result code came back.
    void Record(const PlannedRequest& request, std::optional<std::int32_t> code, ErrorKind kind,
                Clock::time_point now, Clock::time_point scheduled) {
        // Errors raise the name's count for that error kind and the second's failed count, and
        // they add no latency. Answers add a latency measured from scheduled, the code, and met or
        // unmet against the name's expectation.
        std::lock_guard<std::mutex> lock(mutex_);
        NameStats& stats = stats_[request.name];
        // Seconds are counted from the run's start, and the series grows on demand, so each
        // worker's series is as long as the last second it recorded.
        const auto second = static_cast<std::size_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(now - run_.start).count()));
        if (seconds_.size() <= second) seconds_.resize(second + 1);
        SecondStats& inSecond = seconds_[second];
        if (kind != ErrorKind::kCount) {
            ++stats.errors[static_cast<std::size_t>(kind)];
            ++inSecond.failed;
            return;
        }
        const std::uint64_t latency = Microseconds(now - scheduled);
        stats.latency.Record(latency);
        ++stats.codes[*code];
        ++inSecond.answered;
        ++inSecond.codes[*code];
        inSecond.Record(latency);
        if (sets::Holds(run_.plan.expectations[request.name], *code)) {
            ++stats.met;
        } else {
            ++stats.unmet;
            ++inSecond.unmet;
        }
    }

    Run& run_;
    std::vector<Slot> slots_;
    Reading reading_;
    double rate_;
    mutable std::mutex mutex_;
    std::vector<NameStats> stats_;
    std::vector<SecondStats> seconds_;
    std::atomic<int> busy_{0};
    Clock::time_point last_;
};

}  // namespace

// kCount marks an answer with a code and is not an error, so it gets an empty name.
const char* ErrorName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::kRefused: return "refused";
        case ErrorKind::kTimeOut: return "time-out";
        case ErrorKind::kReset: return "reset";
        case ErrorKind::kBadStatus: return "bad status";
        case ErrorKind::kNoCode: return "no result code";
        case ErrorKind::kOther: return "other";
        case ErrorKind::kCount: break;
    }
    return "";
}

namespace {

const std::array<std::uint64_t, SecondStats::kBins>& BinTops() {
    // Bin tops grow by a factor of 1.1 and are truncated: bin 0's top is 11 µs and bin 1's is 12
    // µs. The table is built once on first use, and a static local's initialisation is
    // thread-safe.
    static const std::array<std::uint64_t, SecondStats::kBins> tops = [] {
        std::array<std::uint64_t, SecondStats::kBins> made{};
        for (std::size_t bin = 0; bin < made.size(); ++bin) {
            made[bin] = static_cast<std::uint64_t>(10.0 * std::pow(1.1, static_cast<double>(bin + 1)));
        }
        return made;
    }();
    return tops;
}

}  // namespace

// Bins past the end read as the last bin's top.
std::uint64_t SecondStats::BinTop(std::size_t bin) { return BinTops()[std::min(bin, kBins - 1)]; }

void SecondStats::Record(std::uint64_t microseconds) {
    const auto& tops = BinTops();
    // Searches every top but the last for the first one at or above the value, so 11 µs lands in
    // bin 0, 12 µs in bin 1, and anything above the second-to-last top lands in the last bin.
    const auto bin = static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end() - 1, microseconds) - tops.begin());
    ++latency[bin];
}

void SecondStats::Add(const SecondStats& other) {
    answered += other.answered;
    failed += other.failed;
    unmet += other.unmet;
    for (const auto& [code, count] : other.codes) codes[code] += count;
    for (std::size_t i = 0; i < kBins; ++i) latency[i] += other.latency[i];
    // Workers leave connections as they are; MergedSeries overwrites the field from the main
    // thread's samples.
    connections += other.connections;
}

// Returns the top of the first bin whose running total reaches the share asked for. Unlike
// LatencyHistogram, percent is not clamped, and the bin top is not capped at the largest value
// seen.
std::uint64_t SecondStats::Percentile(double percent) const {
    std::uint64_t total = 0;
    for (const std::uint32_t count : latency) total += count;
    if (total == 0) return 0;
    const double wanted = percent / 100.0 * static_cast<double>(total);
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
        seen += latency[bin];
        if (static_cast<double>(seen) >= wanted) return BinTop(bin);
    }
    return BinTop(kBins - 1);
}

// Counts answers and errors; requests that were not sent are left out.
std::uint64_t NameStats::requests() const { return latency.count() + errorCount(); }

std::uint64_t NameStats::errorCount() const {
    std::uint64_t total = 0;
    for (const std::uint64_t count : errors) total += count;
    return total;
}

void NameStats::Add(const NameStats& other) {
    latency.Add(other.latency);
    for (const auto& [code, count] : other.codes) codes[code] += count;
    met += other.met;
    unmet += other.unmet;
    for (std::size_t i = 0; i < errors.size(); ++i) errors[i] += other.errors[i];
    notSent += other.notSent;
}

namespace {

// Every worker's seconds added up, with the connections in use sampled as each ended.
std::vector<SecondStats> MergedSeries(const std::vector<std::unique_ptr<Worker>>& workers,
                                      const std::vector<int>& connectionsBySecond) {
    std::vector<SecondStats> series;
    for (const auto& worker : workers) {
        const std::vector<SecondStats> part = worker->Series();
        // Worker series differ in length, so the merge grows to the longest one.
        if (series.size() < part.size()) series.resize(part.size());
        for (std::size_t i = 0; i < part.size(); ++i) series[i].Add(part[i]);
    }
    // Only seconds covered by both the series and the samples take a sample; any other second
    // keeps the total that Add summed.
    for (std::size_t i = 0; i < series.size() && i < connectionsBySecond.size(); ++i) {
        series[i].connections = connectionsBySecond[i];
    }
    return series;
}

}  // namespace

LoadResult RunLoad(const LoadPlan& plan, const LoadOptions& options,
                   const std::function<void(const LoadProgress&)>& progress, const std::atomic<bool>* stop) {
    LoadResult result;
    result.names.resize(plan.names.size());
    // With no terminal, or an empty first terminal, the result comes back at once with empty
    // per-name stats.
    if (plan.terminals.empty() || plan.terminals.front().empty()) return result;
    sockets::Startup();
    const int connections = std::max(1, options.connections);
    // hardware_concurrency may return 0, which the clamp raises to 1. Threads never outnumber
    // connections, so every thread gets one: 10 connections over 4 threads gives 3, 3, 2 and 2.
    int threads = options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, connections);
    result.threads = threads;

    const double cpuBefore = sockets::ProcessCpuSeconds();
    Run run{plan, options, stop, Clock::now(), Clock::time_point::max(),
            options.requests > 0 ? options.requests : UINT64_MAX};
    if (options.seconds > 0) {
        run.end = run.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) {
        const int share = connections / threads + (t < connections % threads ? 1 : 0);
        // Each thread paces its own equal share of the rate.
        workers.push_back(std::make_unique<Worker>(run, share, options.rate / threads));
    }
    std::vector<std::thread> running;
    std::atomic<int> finished{0};
    for (auto& worker : workers) {
        // Captures a reference to the unique_ptr held in workers, which is not resized after this
        // point, so the reference stays valid.
        running.emplace_back([&worker, &finished] {
            worker->Loop();
            finished.fetch_add(1);
        });
    }

    const auto merged = [&] {
        std::vector<NameStats> names(plan.names.size());
        for (const auto& worker : workers) {
            const std::vector<NameStats> part = worker->Snapshot();
            for (std::size_t i = 0; i < names.size(); ++i) names[i].Add(part[i]);
        }
        return names;
    };
    std::uint64_t lastCount = 0;
    Clock::time_point lastTime = run.start;
    std::vector<int> connectionsBySecond;  // sampled as each second ends
    // Polls every 20 ms until every worker has returned from Loop.
    while (finished.load() < threads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Clock::time_point now = Clock::now();
        const auto second = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(now - run.start).count());
        // Takes one sample per whole second that has ended. If a single poll spans several
        // boundaries, each of those seconds gets the same count.
        while (connectionsBySecond.size() < second) {
            int busy = 0;
            for (const auto& worker : workers) busy += worker->busy();
            connectionsBySecond.push_back(busy);
        }
        // Reports progress at most once per second.
        if (!progress || now - lastTime < std::chrono::seconds(1)) continue;
        NameStats all;
        for (const NameStats& name : merged()) all.Add(name);
        LoadProgress report;
        report.seconds = std::chrono::duration<double>(now - run.start).count();
        report.requests = all.requests();
        report.errors = all.errorCount();
        report.unmet = all.unmet;
        // The rate is the requests since the previous report divided by the time since it.
        report.rate = static_cast<double>(report.requests - lastCount) / std::chrono::duration<double>(now - lastTime).count();
        report.p99Us = all.latency.Percentile(99);
        progress(report);
        lastCount = report.requests;
        lastTime = now;
    }
    for (std::thread& thread : running) thread.join();

    Clock::time_point last = run.start;
    // The run's length ends at the latest worker finish, so the polling sleep does not stretch it.
    for (const auto& worker : workers) last = std::max(last, worker->last());
    result.seconds = std::chrono::duration<double>(last - run.start).count();
    // CPU time is measured for the whole process, the polling thread included.
    result.cpuSeconds = sockets::ProcessCpuSeconds() - cpuBefore;
    result.names = merged();
    for (const NameStats& name : result.names) result.all.Add(name);
    result.series = MergedSeries(workers, connectionsBySecond);
    return result;
}

}  // namespace orvek::load
