#include "journal/journal_record.h"

namespace orvek::journal {

const char* ResultName(Result result) {
    switch (result) {
        case Result::kSuccess: return "success";
        case Result::kFailure: return "failure";
        case Result::kNoAnswer: return "no answer";
    }
    return "?";
}

}  // namespace orvek::journal
