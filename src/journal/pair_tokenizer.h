// The journal's index for searches of one and two characters (现金, 上海,
// a code like -3), which the trigram index cannot serve: every character of
// a text and every pair of neighbouring characters is a term, as search
// engines index Chinese. Registered with SQLite's full-text search on each
// connection as "orvek_pairs".
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace orvek::journal {

inline constexpr char kPairTokenizer[] = "orvek_pairs";

// Makes the tokenizer known to `db`'s full-text search; false when SQLite
// has none.
bool RegisterPairTokenizer(sqlite3* db);

// A text folded as the index folds it: letters of Latin, Greek and Cyrillic
// and full-width Latin letters in lower case, everything else as it is.
std::string FoldedForSearch(std::string_view utf8);

}  // namespace orvek::journal
