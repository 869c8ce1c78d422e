// The history's rows: newest first, fetched a page at a time from the journal
// as the list scrolls to them, so that a journal of a million exchanges is
// never read whole; this session's newest exchange is put on top at once.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvek {

class HistoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        std::int64_t id = 0;        // in the journal; 0 until it is written there
        std::uint64_t serial = 0;   // this session's exchange; 0 for one kept before
        QString line;
    };

    explicit HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Asks for the page after the journal's exchange `beforeId` (0: the
    // newest); the answer comes back through Append.
    void setFetcher(std::function<void(std::int64_t beforeId, std::uint64_t generation)> fetch) { fetch_ = std::move(fetch); }
    // Begins again from the newest (a filter changed): answers to earlier
    // questions are dropped.
    void Restart();
    // A page for `generation`; `more` when the journal holds older ones.
    void Append(std::uint64_t generation, std::vector<Row> rows, bool more);
    void Prepend(Row row);
    // The journal wrote this session's exchange `serial` as `id`.
    void SetId(std::uint64_t serial, std::int64_t id);
    const Row* At(int row) const;

private:
    std::vector<Row> rows_;
    std::function<void(std::int64_t, std::uint64_t)> fetch_;
    std::uint64_t generation_ = 1;
    std::int64_t oldestId_ = 0;  // of the last page; 0 before the first
    bool more_ = true, asking_ = false;
};

}  // namespace orvek
