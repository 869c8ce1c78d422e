// Keeps records in a journal on a thread of its own, so that whoever hands
// them over (the window's event thread) never waits on the disk. A record
// handed over is written within moments; one the journal refuses is counted
// and its reason kept. Questions about the journal (the window's history)
// are answered on the same thread, in turn with the records, over the one
// connection: what was handed over before a question is in its answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"

namespace orvek::journal {

class JournalWriter {
public:
    explicit JournalWriter(std::unique_ptr<Journal> journal);
    // Opens the journal with `open` on the writer's own thread when the
    // first record comes, so that a program's start never waits for it;
    // without a journal from it, records handed over are counted as failures.
    using Opener = std::function<std::unique_ptr<Journal>()>;
    explicit JournalWriter(Opener open);
    // Writes what is still queued, then stops.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Keeps the newest `keep` records and (days > 0) none older than `days`
    // days: pruned when the journal is opened and every thousand records.
    void SetRetention(std::int64_t keep, int days);
    // Whether the search index catches up while nothing waits (the
    // default). A short run leaves it to the program that reads the
    // journal next, so as not to take a processor from the run.
    void IndexWhenIdle(bool index);
    // `kept`, when given, is called on the writer's thread with the record's
    // id once it is written (0 when the journal refused it). A record waits
    // at most 20 ms for others to be written with it in one transaction
    // (a commit costs about as much for one as for hundreds); their search
    // index follows when nothing waits.
    void Add(Record record, std::function<void(std::int64_t id)> kept = {});
    // Runs `question` on the writer's thread after everything handed over
    // before it, with the journal (nullptr when none could be opened); the
    // first question opens the journal as a first record would.
    void Ask(std::function<void(Journal*)> question);
    // Waits until every record handed over so far is written (for tests and
    // for reading back what was just kept).
    void Flush();
    // `said` hears, on the writer's thread, what a person should be told
    // once: a journal found damaged while in use was set aside and a new one
    // begun (UTF-8). Set before the first record.
    void OnNote(std::function<void(const std::string&)> said);
    // Every such note so far.
    std::vector<std::string> notes() const;
    // Records the journal refused, and the last reason (UTF-8).
    std::size_t failures() const;
    std::string lastError() const;

private:
    void Write();

    Opener open_;
    std::function<void(const std::string&)> said_;
    std::unique_ptr<Journal> journal_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    struct Job {
        Record record;
        std::function<void(std::int64_t)> kept;
        std::function<void(Journal*)> question;  // set: a question, not a record
    };
    void WriteRecords(std::unique_lock<std::mutex>& hold);
    std::size_t Keep(std::vector<Record>& records, std::vector<std::int64_t>& ids, std::string& why);
    bool RenewIfDamaged();
    void Idle(std::unique_lock<std::mutex>& hold);
    std::deque<Job> queue_;
    std::size_t writing_ = 0;
    std::int64_t keep_ = 0;
    int days_ = 0;
    std::size_t sincePrune_ = 0;
    int waiting_ = 0;  // callers of Flush
    bool unindexed_ = false;  // records may wait for the search index
    bool indexWhenIdle_ = true;
    bool foldLog_ = false;  // a write failed: the log is folded back once it can be
    bool stopping_ = false;
    std::size_t failures_ = 0;
    std::string lastError_;
    std::vector<std::string> notes_;
    std::thread thread_;
};

}  // namespace orvek::journal
