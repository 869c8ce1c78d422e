/*
 * Formats a kept time for display in the local time zone.
 */
#include "results/kept_exchange.h"

#include <ctime>

#include "codec/codec.h"

namespace orvek {

std::string LocalTimeText(std::int64_t ms, const char* format) {
    const std::tm local = LocalCalendar(static_cast<std::time_t>(ms / 1000));
    char text[64];
    // Milliseconds are cut to whole seconds first. strftime returns 0 when the text needs more
    // than 64 bytes or is empty, and the result is then an empty string.
    return std::strftime(text, sizeof text, format, &local) > 0 ? text : "";
}

}  // namespace orvek
