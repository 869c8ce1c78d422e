#include "journal_writer.h"

#include "journal_record.h"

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
    changed_.wait(hold, [this] { return queue_.empty() && writing_ == 0; });
}

std::size_t JournalWriter::failures() const {
    const std::lock_guard hold(lock_);
    return failures_;
}

std::string JournalWriter::lastError() const {
    const std::lock_guard hold(lock_);
    return lastError_;
}

void JournalWriter::Write() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and all written
        if (open_) {
            // Opened when the first record or question comes, not while a
            // program starts.
            hold.unlock();
            journal_ = open_();
            hold.lock();
            open_ = nullptr;
            sincePrune_ = 1000;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (!job.question) ++sincePrune_;
        ++writing_;
        hold.unlock();
        Keep(job);
        hold.lock();
        // Pruned when nothing waits, so that neither a record nor the
        // history's first screen waits behind it.
        if (journal_ && queue_.empty() && sincePrune_ >= 1000 && (keep_ > 0 || days_ > 0)) {
            const std::int64_t keep = keep_;
            const int days = days_;
            sincePrune_ = 0;
            hold.unlock();
            journal_->Prune(keep, days, NowMs());
            hold.lock();
        }
        --writing_;
        changed_.notify_all();
    }
}

// Without the lock: writes the record (or answers the question), then counts
// a refusal.
void JournalWriter::Keep(Job& job) {
    if (job.question) {
        job.question(journal_.get());
        return;
    }
    std::string error = "no journal could be opened";
    const std::int64_t id = journal_ != nullptr ? journal_->Add(job.record, &error) : 0;
    if (job.kept) job.kept(id);
    if (id != 0) return;
    const std::lock_guard hold(lock_);
    ++failures_;
    lastError_ = error;
}

}  // namespace orvek::journal
