// The three kinds of text the program handles, told apart by type so that
// the compiler refuses a mix-up: code page 936 text (the form, the settings
// file, the platform's payloads and messages), UTF-8 text (the command line,
// request sets, reports, what people read outside the window) and bytes
// that are neither (a request or an answer as it went over the wire, which
// stays a std::string). One becomes the other only through ToUtf8/ToGbk.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvek {

template <class Kind>
class TextOf {
public:
    TextOf() = default;
    explicit TextOf(std::string bytes) : bytes_(std::move(bytes)) {}
    explicit TextOf(std::string_view bytes) : bytes_(bytes) {}
    explicit TextOf(const char* bytes) : bytes_(bytes) {}

    const std::string& bytes() const& { return bytes_; }
    std::string& bytes() & { return bytes_; }
    std::string&& bytes() && { return std::move(bytes_); }
    std::string_view view() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }

    friend auto operator<=>(const TextOf&, const TextOf&) = default;
    friend bool operator==(const TextOf&, const TextOf&) = default;

private:
    std::string bytes_;
};

struct Cp936Kind;
struct Utf8Kind;
// Code page 936 text.
using GbkText = TextOf<Cp936Kind>;
// UTF-8 text.
using Utf8Text = TextOf<Utf8Kind>;

}  // namespace orvek
