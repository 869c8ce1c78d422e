// Two answers of any bytes, as hostile servers may send them (split at the
// first zero byte; the first byte picks how the second exchange ended):
// compared, tabled without a control byte and written as an HTML page whose
// only script is its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "compare/compare_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string_view a = bytes.substr(0, split);
    const std::string_view b = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    const auto ending = static_cast<orvek::Ending>(size == 0 ? 0 : data[0] % 11);
    orvek::compare::ComparedRequest request;
    request.name = std::string(a.substr(0, 40));
    request.a = orvek::compare::AnswerOf(orvek::Ending::kAnswered, a);
    request.b = orvek::compare::AnswerOf(ending, b);
    request.differences = orvek::compare::Compare(request.a, request.b, orvek::kFamilies[size % 3], orvek::compare::Rules());
    orvek::compare::Comparison comparison;
    comparison.title = "fuzz.toml";
    comparison.requests.push_back(request);
    // An answer is the same as itself, whatever it holds; and no byte of it
    // reaches a terminal as a control.
    if (!orvek::compare::Compare(request.b, request.b, orvek::ActionKind::kGeneral, orvek::compare::Rules()).empty()) __builtin_trap();
    const std::string table = orvek::compare::ComparisonTable(comparison);
    for (const char c : table) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
    }
    const std::string page = orvek::compare::ComparisonHtml(comparison);
    std::size_t scripts = 0;
    for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
    if (scripts != 1) __builtin_trap();
    return 0;
}
