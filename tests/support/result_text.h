// A result read the way a test reads it: its value or a stand-in, with the
// reason kept for the failure's message.
#pragma once

#include <string>
#include <utility>

#include "codec/result.h"

template <class T>
T ValueOr(orvek::Result<T> result, T standIn, std::string& why) {
    if (const orvek::Error* error = result.failed()) {
        why = error->reason;
        return standIn;
    }
    return std::move(*result);
}

inline bool Succeeded(const orvek::Done& done, std::string& why) {
    if (const orvek::Error* error = done.failed()) why = error->reason;
    return done.ok();
}
