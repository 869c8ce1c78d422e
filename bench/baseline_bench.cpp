// A baseline of many small answers, as a long set leaves it: written once
// (`baseline_bench write FILE N`), then read and every answer compared with
// the same answer as a run would bring it (`baseline_bench compare FILE`),
// in a process of its own so that its peak memory is the baseline's.
// bench/baseline-memory runs both and sets the peak beside the file's size.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include "compare/compare.h"
#include "sets/baseline.h"

namespace {

using namespace orvek;

std::string SmallAnswer(std::size_t i) {
    const std::string body = "1\r\n<BALANCE>" + std::to_string(1000 + i % 9000) + ".00</BALANCE>\r\n2026.12.13 10:00:0" +
                             std::to_string(i % 10);
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int Write(const char* file, std::size_t count) {
    sets::Baseline baseline;
    baseline.set = "day.toml";
    baseline.source = "day.toml against 127.0.0.1:8080";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << sets::BaselineText(baseline);
    // A thousand answers at a time, as the file would hold them.
    for (std::size_t from = 0; from < count; from += 1000) {
        sets::Baseline chunk;
        for (std::size_t i = from; i < std::min(count, from + 1000); ++i) {
            chunk.answers.push_back({"request " + std::to_string(i), ActionKind::kGeneral, "answered", SmallAnswer(i), 1});
        }
        const std::string text = sets::BaselineText(chunk);
        out << text.substr(text.find("\n[[answer]]"));
    }
    return out.flush() ? 0 : 1;
}

int CompareAll(const char* file) {
    auto loaded = sets::LoadBaseline(file);
    if (const auto* error = loaded.failed()) {
        std::fprintf(stderr, "%s\n", error->reason.c_str());
        return 1;
    }
    const sets::Baseline& baseline = (*loaded);
    const compare::Rules rules;
    std::size_t different = 0;
    for (std::size_t i = 0; i < baseline.answers.size(); ++i) {
        const sets::BaselineAnswer& kept = baseline.answers[i];
        const compare::Answer a = compare::AnswerOf(Ending::kAnswered, kept.code, kept.response);
        const compare::Answer b = compare::AnswerOf(Ending::kAnswered, kept.code, SmallAnswer(i));
        different += !compare::Compare(a, b, ActionKind::kGeneral, rules).empty();
    }
    std::printf("%zu answers compared, %zu different\n", baseline.answers.size(), different);
    return different == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "write" && argc == 4) return Write(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (mode == "compare" && argc == 3) return CompareAll(argv[2]);
    std::fprintf(stderr, "usage: baseline_bench write FILE N | compare FILE\n");
    return 64;
}
