/*
 * Gives each exchange result the word the journal shows for it, with "?" for any other value.
 */
#include "journal/journal_record.h"

namespace orvek::journal {

const char* ResultName(ExchangeResult result) {
    switch (result) {
        case ExchangeResult::kSuccess: return "success";
        case ExchangeResult::kFailure: return "failure";
        case ExchangeResult::kNoAnswer: return "no answer";
    }
    return "?";
}

}  // namespace orvek::journal
