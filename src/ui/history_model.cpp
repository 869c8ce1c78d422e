/*
 * A flat list model whose rows arrive in pages from a fetcher and are delivered later through
 * Append, while this session's exchanges are prepended as they happen. A generation counter ties
 * each answer to the Restart that asked for it. asking_ keeps at most one page request
 * outstanding.
 */
#include "ui/history_model.h"

namespace orvek {

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    const Row* row = At(index.row());
    if (row == nullptr) return {};
    // The list is narrower than a line: the whole line is its tip.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return row->line;
    return {};
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more_ && !asking_ && fetch_;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // asking_ is set before calling out, so an answer delivered during fetch_ clears it instead of
    // being overwritten.
    asking_ = true;
    fetch_(oldestId_, generation_);
}

void HistoryModel::Restart() {
    beginResetModel();
    rows_.clear();
    // Append ignores any answer that carries the old generation.
    ++generation_;
    oldestId_ = 0;
    more_ = true;
    asking_ = false;
    endResetModel();
    fetchMore({});
}

void HistoryModel::Append(std::uint64_t generation, std::vector<Row> rows, bool more) {
    if (generation != generation_) return;
    asking_ = false;
    more_ = more;
    if (rows.empty()) return;
    // The oldest id is taken before duplicates are removed, so the next page continues past them
    // even when every row was dropped.
    oldestId_ = rows.back().id;
    // This session's exchanges put on top before the page came are not
    // listed twice.
    std::erase_if(rows, [this](const Row& row) {
        for (const Row& mine : rows_) {
            if (mine.id == row.id || (row.serial != 0 && mine.serial == row.serial)) return true;
        }
        return false;
    });
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void HistoryModel::Prepend(Row row) {
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), std::move(row));
    endInsertRows();
}

void HistoryModel::SetId(std::uint64_t serial, std::int64_t id) {
    for (Row& row : rows_) {
        if (row.serial == serial) row.id = id;
    }
}

const HistoryModel::Row* HistoryModel::At(int row) const {
    // An index out of range, including -1 for no current row, gives nullptr.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace orvek
