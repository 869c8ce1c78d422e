// The history's filters, asked for in a small dialog of their own: the list
// beside the log is too narrow to hold them.
#pragma once

#include <QString>

#include <optional>

#include "journal/journal.h"

class QWidget;

namespace orvek {

// The filter the user settles on, starting from `current`; nothing when
// cancelled. `journalPlace` is shown, so that a tester knows which file
// the history reads.
std::optional<journal::Filter> AskHistoryFilter(const journal::Filter& current, const QString& journalPlace,
                                                QWidget* parent);

}  // namespace orvek
