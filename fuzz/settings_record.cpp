// The settings decoder: any 204 bytes give texts within the form's limits
// and a table index within its table, and re-encode to the same values.
#include <cstdint>
#include <cstring>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != orvek::kSettingsRecordSize) return 0;
    orvek::SettingsRecord record;
    std::memcpy(record.data(), data, size);
    const orvek::SavedSettings settings = orvek::DecodeSettings(record);
    if (settings.host.size() > 62 || settings.key.size() > 62 || settings.cid.size() > 30 || settings.pid.size() > 30) {
        __builtin_trap();
    }
    if (settings.apiType < 0 || settings.apiType > 2) __builtin_trap();
    const orvek::SavedSettings again = orvek::DecodeSettings(orvek::EncodeSettings(settings));
    if (again.host != settings.host || again.key != settings.key || again.cid != settings.cid ||
        again.pid != settings.pid || again.port != settings.port || again.useUtf8 != settings.useUtf8) {
        __builtin_trap();
    }
    return 0;
}
