// Payloads kept as files: read in whichever of the two encodings a tester's
// editor wrote, and written in code page 936 as the platform reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvek {

struct PayloadFile {
    std::string payload;  // code page 936, CR LF line ends, within the form's limit
    bool utf8 = false;    // the file was UTF-8
    bool cut = false;     // it was longer than the form holds
};

// Line ends as the form keeps them: every lone LF becomes CR LF.
std::string FormLineEnds(std::string_view text);

// Nothing when the file cannot be read.
std::optional<PayloadFile> ReadPayloadFile(const std::filesystem::path& path);
// The payload's bytes as they are; false when they cannot be written.
bool WritePayloadFile(const std::filesystem::path& path, std::string_view payload);

}  // namespace orvek
