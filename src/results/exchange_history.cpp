/*
 * Turns an exchange's final stage and its kept record into the history's text. OutcomeOf chooses
 * the outcome words by the stage's code, and HistoryLine joins the record's fields, including that
 * outcome, into one list line.
 */
#include "results/exchange_history.h"

#include "codec/codec.h"
#include "request/protocol.h"
#include "results/progress_log.h"
#include "results/return_codes.h"

namespace orvek {
namespace {

}  // namespace

std::string OutcomeOf(const StageEvent& final, ActionKind family) {
    // A completed exchange is named by the number at the head of its content followed by
    // CodeMeaning's words for it. Any number above 0 gets the single success word.
    if (final.code == PROGRESS_COMPLETE) {
        const auto code = ReadInteger(std::string(final.content).c_str());
        if (!code) return std::string(final.text);  // no result code came
        const std::string number = std::to_string(*code);
        return number + " " + CodeMeaning(family, *code);
    }
    if (final.code == PROGRESS_BAD_STATUS) {
        // Only the first line of the refused answer is kept: everything from the first CR or LF on
        // is cut, and with neither present all of it stays.
        const std::string_view status = final.content.substr(0, final.content.find_first_of("\r\n"));
        return std::string(final.text) + " " + std::string(status);
    }
    return std::string(final.text);
}

std::string HistoryLine(const KeptExchange& entry, std::int64_t todayMs) {
    // The two local calendar days are compared as YYYYMMDD text. A same-day entry shows only
    // HH:MM:SS; any other shows MM-DD HH:MM.
    const bool today = LocalTimeText(entry.timeMs, "%Y%m%d") == LocalTimeText(todayMs, "%Y%m%d");
    const std::string time = LocalTimeText(entry.timeMs, today ? "%H:%M:%S" : "%m-%d %H:%M");
    // The verdict first: the list is narrow, and it is what a tester looks for.
    return time + "  " + std::to_string(entry.totalMs) + " ms  " + entry.outcome.bytes() + "  " +
           FamilyTitle(entry.family) + " " + entry.operation.bytes() + "  " + ApiTitle(entry.apiType) + "  " +
           entry.host.bytes() + ":" + std::to_string(entry.port);
}

}  // namespace orvek
