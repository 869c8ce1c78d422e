#include "journal/journal_writer.h"

#include "journal/journal_record.h"

#include <chrono>

namespace orvek::journal {

JournalWriter::JournalWriter(std::unique_ptr<Journal> journal)
    : journal_(std::move(journal)), thread_([this] { Write(); }) {}

JournalWriter::JournalWriter(Opener open) : open_(std::move(open)), thread_([this] { Write(); }) {}

JournalWriter::~JournalWriter() {
    {
        const std::lock_guard hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void JournalWriter::IndexWhenIdle(bool index) {
    const std::lock_guard hold(lock_);
    indexWhenIdle_ = index;
}

void JournalWriter::SetRetention(std::int64_t keep, int days) {
    const std::lock_guard hold(lock_);
    keep_ = keep;
    days_ = days;
}

void JournalWriter::Add(Record record, std::function<void(std::int64_t)> kept) {
    {
        const std::lock_guard hold(lock_);
        queue_.push_back(Job{std::move(record), std::move(kept), {}});
    }
    changed_.notify_all();
}

void JournalWriter::Ask(std::function<void(Journal*)> question) {
    {
        const std::lock_guard hold(lock_);
        queue_.push_back(Job{{}, {}, std::move(question)});
    }
    changed_.notify_all();
}

void JournalWriter::Flush() {
    std::unique_lock hold(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return queue_.empty() && writing_ == 0; });
    --waiting_;
}

std::size_t JournalWriter::failures() const {
    const std::lock_guard hold(lock_);
    return failures_;
}

std::string JournalWriter::lastError() const {
    const std::lock_guard hold(lock_);
    return lastError_;
}

namespace {

// Exchanges put into the search index at a time when nothing else waits: a
// few dozen milliseconds, which is as long as a record handed over meanwhile
// may wait.
constexpr std::int64_t kIndexChunk = 64;
// Records written in one transaction at most.
constexpr std::size_t kMostAtOnce = 500;
// How long the first record of a transaction waits for others.
constexpr std::chrono::milliseconds kGather{20};

}  // namespace

void JournalWriter::Write() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty() || unindexed_; });
        // Stopping with everything written: the index is left for the next
        // program that opens the journal, so that none waits on it to end.
        if (queue_.empty() && stopping_) return;
        if (open_) {
            // Opened when the first record or question comes, not while a
            // program starts.
            hold.unlock();
            journal_ = open_();
            hold.lock();
            open_ = nullptr;
            sincePrune_ = 1000;
            unindexed_ = indexWhenIdle_;
        }
        if (queue_.empty()) {
            Idle(hold);
        } else if (queue_.front().question) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++writing_;
            hold.unlock();
            job.question(journal_.get());
            hold.lock();
            --writing_;
        } else {
            // A moment for more records to come, written together: a commit
            // costs about as much for one as for hundreds. Not when someone
            // waits for them, or the writer is to stop.
            changed_.wait_for(hold, kGather, [this] {
                return stopping_ || waiting_ > 0 || queue_.size() >= kMostAtOnce || queue_.back().question;
            });
            WriteRecords(hold);
        }
        changed_.notify_all();
    }
}

// The records at the head of the queue, up to the next question.
void JournalWriter::WriteRecords(std::unique_lock<std::mutex>& hold) {
    std::vector<Job> jobs;
    while (!queue_.empty() && !queue_.front().question && jobs.size() < kMostAtOnce) {
        jobs.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    writing_ += jobs.size();
    hold.unlock();
    std::vector<Record> records;
    records.reserve(jobs.size());
    for (Job& job : jobs) records.push_back(std::move(job.record));
    std::vector<std::int64_t> ids(jobs.size(), 0);
    std::size_t lost = 0;
    std::string why = "no journal could be opened";
    if (journal_ != nullptr) {
        auto kept = journal_->AddAll(records);
        if (kept) {
            ids = std::move(*kept);
        } else {
            // The batch failed whole (a full disk, most often): each record
            // is tried alone, so that only what does not fit is lost.
            for (std::size_t i = 0; i < records.size(); ++i) {
                auto one = journal_->AddAll(std::span(&records[i], 1));
                if (one) {
                    ids[i] = one->front();
                } else {
                    ++lost;
                    why = one.error().reason;
                }
            }
        }
    } else {
        lost = jobs.size();
    }
    if (lost > 0) {
        // Counted before anyone is told, so that lastError says why.
        const std::lock_guard counting(lock_);
        failures_ += lost;
        lastError_ = why;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].kept) jobs[i].kept(ids[i]);
    }
    hold.lock();
    writing_ -= jobs.size();
    sincePrune_ += jobs.size();
    unindexed_ = journal_ != nullptr && indexWhenIdle_;
}

// Nothing waits: the search index catches up, a chunk at a time, then the
// retention is kept.
void JournalWriter::Idle(std::unique_lock<std::mutex>& hold) {
    const bool prune = sincePrune_ >= 1000 && (keep_ > 0 || days_ > 0);
    const std::int64_t keep = keep_;
    const int days = days_;
    hold.unlock();
    const bool more = journal_ != nullptr && journal_->IndexText(kIndexChunk) == kIndexChunk;
    if (!more && prune && journal_ != nullptr) journal_->Prune(keep, days, NowMs());
    hold.lock();
    unindexed_ = more;
    if (!more && prune) sincePrune_ = 0;
}

}  // namespace orvek::journal
