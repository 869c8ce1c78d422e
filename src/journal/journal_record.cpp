#include "journal_record.h"

#include <chrono>
#include <ctime>

#include "codec.h"
#include "progress_log.h"

namespace orvek::journal {

Record RecordOf(const FormState& form, std::string operation, const ExchangeOutcome& outcome) {
    Record record;
    record.timeMs = outcome.startMs;
    record.host = form.host;
    record.port = form.port;
    record.family = form.action;
    record.operation = std::move(operation);
    record.apiType = form.apiType;
    record.pid = form.pid;
    record.cid = form.cid;
    record.code = outcome.code;
    record.result = !outcome.code ? Result::kNoAnswer : IsSuccessCode(*outcome.code) ? Result::kSuccess : Result::kFailure;
    record.outcome = outcome.summary;
    const auto ms = [](const std::optional<long long>& value) { return value.value_or(-1); };
    record.connectMs = ms(outcome.times.connect);
    record.sendMs = ms(outcome.times.send);
    record.firstByteMs = ms(outcome.times.firstByte);
    record.bodyMs = ms(outcome.times.body);
    record.totalMs = outcome.times.total;
    // The key is in neither: the request carries only the signature made with it.
    record.payload = form.payload;
    record.request = outcome.request;
    record.response = outcome.response;
    record.log = outcome.log;
    return record;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* ResultName(Result result) {
    switch (result) {
        case Result::kSuccess: return "success";
        case Result::kFailure: return "failure";
        case Result::kNoAnswer: return "no answer";
    }
    return "?";
}

}  // namespace orvek::journal
