// Journal entries as a request set: the exchanges a tester made by hand,
// run again with `testorvek-cli run` (or the window's Run Set).
#pragma once

#include <string>
#include <vector>

#include "journal/journal.h"

namespace orvek::journal {

// The set's TOML text (UTF-8): `records` oldest first whatever their order,
// each a [[request]] with its payload as sent, its terminal and account, and
// the code it got as its expectation (success where none came). A payload's
// <PID>, <CID> and a <DATE> written as the samples write it become places
// when they hold the request's own values, so that each run sends the time
// of its own. The key is never in a journal, so never in the set: `run`
// takes it from the settings file, TESTORVEK_KEY or --key; an exchange the
// platform refused for its signature expects success, with a comment that
// says why. A name that comes again is numbered ("3-签收 #2").
std::string SetOf(std::vector<Record> records);

}  // namespace orvek::journal
