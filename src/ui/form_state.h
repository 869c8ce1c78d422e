// The dialog's form values. Texts are code page 936 bytes, exactly what the
// request and the settings file carry; the controls hold Unicode.
#pragma once

#include <cstdint>
#include <string>

#include "settings.h"

namespace orvek {

struct FormState {
    std::string host = kDefaultHost;  // at most 62 bytes
    std::string key = kDefaultKey;    // at most 62 bytes
    std::uint32_t port = kDefaultPort;
    std::string payload;              // at most 4094 bytes
    std::int32_t useUtf8 = 0;         // -1: no charset radio checked
    std::int32_t apiType = 0;         // -1: no API-type radio checked
    std::string cid;                  // at most 30 bytes
    std::string pid;                  // at most 30 bytes
    std::int32_t opIndex = 0;         // -1: nothing selected
    std::int32_t action = 0;          // -1: no family radio checked
};

inline void ApplySettings(FormState& form, const SavedSettings& saved) {
    form.host = saved.host;
    form.port = saved.port;
    form.apiType = saved.apiType;
    form.useUtf8 = saved.useUtf8;
    form.key = saved.key;
    form.cid = saved.cid;
    form.pid = saved.pid;
}

inline SavedSettings SettingsOf(const FormState& form) {
    SavedSettings saved;
    saved.host = form.host;
    saved.port = form.port;
    saved.apiType = form.apiType;
    saved.useUtf8 = form.useUtf8;
    saved.key = form.key;
    saved.cid = form.cid;
    saved.pid = form.pid;
    return saved;
}

}  // namespace orvek
