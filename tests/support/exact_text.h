// Texts held in heap blocks of exactly their length plus the terminator, so
// that AddressSanitizer catches any read past the terminator.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace orvek::testing {

class ExactText {
public:
    explicit ExactText(const std::string& text) : bytes_(new char[text.size() + 1]) {
        std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
    }
    const char* get() const { return bytes_.get(); }

private:
    std::unique_ptr<char[]> bytes_;
};

}  // namespace orvek::testing
