#include "journal/journal_writer.h"

#include "journal/journal_record.h"

#include <algorithm>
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

void JournalWriter::OnNote(std::function<void(const std::string&)> said) {
    const std::lock_guard hold(lock_);
    said_ = std::move(said);
}

std::vector<std::string> JournalWriter::notes() const {
    const std::lock_guard hold(lock_);
    return notes_;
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
// How often the log is tried again after a failed write, until the disk has
// room to take it back into the file.
constexpr std::chrono::seconds kFoldAgain{1};

}  // namespace

void JournalWriter::Write() {
    std::unique_lock hold(lock_);
    for (;;) {
        const auto due = [this] { return stopping_ || !queue_.empty() || unindexed_; };
        if (foldLog_) {
            changed_.wait_for(hold, kFoldAgain, due);
        } else {
            changed_.wait(hold, due);
        }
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
            RenewIfDamaged();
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
    std::string why = "no journal could be opened";
    std::size_t lost = Keep(records, ids, why);
    // Damage found while writing: the records go into the new journal.
    if (lost > 0 && RenewIfDamaged()) {
        std::fill(ids.begin(), ids.end(), 0);
        lost = Keep(records, ids, why);
    }
    if (lost > 0) {
        // Counted before anyone is told, so that lastError says why.
        const std::lock_guard counting(lock_);
        failures_ += lost;
        lastError_ = why;
        foldLog_ = journal_ != nullptr;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].kept) jobs[i].kept(ids[i]);
    }
    hold.lock();
    writing_ -= jobs.size();
    sincePrune_ += jobs.size();
    unindexed_ = journal_ != nullptr && indexWhenIdle_;
}

// Writes `records` into the journal, their ids into `ids`; how many were
// lost, and why in `why`.
std::size_t JournalWriter::Keep(std::vector<Record>& records, std::vector<std::int64_t>& ids, std::string& why) {
    if (journal_ == nullptr) return records.size();
    if (auto kept = journal_->AddAll(records)) {
        ids = std::move(*kept);
        return 0;
    }
    // The batch failed whole (a full disk, most often): each record is
    // tried alone, so that only what does not fit is lost.
    std::size_t lost = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto one = journal_->AddAll(std::span(&records[i], 1));
        if (one) {
            ids[i] = one->front();
        } else {
            ++lost;
            why = one.error().reason;
        }
    }
    return lost;
}

// Damage SQLite found at any step: the file is set aside with its log, a
// new journal begun in its place, and it is said once. Whether there is a
// journal to write into after it.
bool JournalWriter::RenewIfDamaged() {
    if (journal_ == nullptr || !journal_->Damaged()) return false;
    OpenNote note;
    auto renewed = Journal::Renew(std::move(journal_), &note);
    const std::string said = renewed ? note.text : renewed.error().reason;
    if (renewed) journal_ = std::move(*renewed);
    std::function<void(const std::string&)> tell;
    {
        const std::lock_guard hold(lock_);
        tell = said_;
        notes_.push_back(said);
    }
    if (tell) tell(said);
    return journal_ != nullptr;
}

// Nothing waits: the search index catches up, a chunk at a time, then the
// retention is kept.
void JournalWriter::Idle(std::unique_lock<std::mutex>& hold) {
    const bool prune = sincePrune_ >= 1000 && (keep_ > 0 || days_ > 0);
    const std::int64_t keep = keep_;
    const int days = days_;
    const bool index = unindexed_;
    const bool fold = foldLog_;
    hold.unlock();
    bool more = index && journal_ != nullptr && journal_->IndexText(kIndexChunk) == kIndexChunk;
    if (!more && prune && journal_ != nullptr) journal_->Prune(keep, days, NowMs());
    // What a full disk left in the log goes back into the file once there
    // is room, so that a copy of the file alone holds every exchange; after
    // the index has caught up, which writes into the log as well.
    const bool folded = fold && !more && journal_ != nullptr && journal_->FoldLog();
    if (RenewIfDamaged()) more = index;  // the new journal's index is behind too
    hold.lock();
    if (folded || journal_ == nullptr) foldLog_ = false;
    unindexed_ = more;
    if (!more && prune) sincePrune_ = 0;
}

}  // namespace orvek::journal
