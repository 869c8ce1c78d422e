// The settings decoder: any 204 bytes give texts within their fields (no
// zero byte inside), a table index within its table, and re-encode to the
// same values, the texts cut to the form's limits at a character boundary.
#include <cstdint>
#include <cstring>

#include <string>

#include "codec/codec.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != orvek::kSettingsRecordSize) return 0;
    orvek::SettingsRecord record;
    std::memcpy(record.data(), data, size);
    const orvek::SavedSettings settings = orvek::DecodeSettings(record);
    if (settings.host.size() > 64 || settings.key.size() > 64 || settings.cid.size() > 32 || settings.pid.size() > 32) {
        __builtin_trap();
    }
    for (const orvek::GbkText* text : {&settings.host, &settings.key, &settings.cid, &settings.pid}) {
        if (text->bytes().find('\0') != std::string::npos) __builtin_trap();
    }
    if (!orvek::IsKnown(settings.apiType)) __builtin_trap();
    const auto cut = [](const orvek::GbkText& text, std::size_t limit) {
        return text.size() <= limit ? text : orvek::GbkText(text.bytes().substr(0, orvek::WholeCharacterPrefix(text.view(), limit)));
    };
    const orvek::SavedSettings again = orvek::DecodeSettings(orvek::EncodeSettings(settings));
    if (again.host != cut(settings.host, 62) || again.key != cut(settings.key, 62) ||
        again.cid != cut(settings.cid, 30) || again.pid != cut(settings.pid, 30) || again.port != settings.port ||
        again.useUtf8 != settings.useUtf8) {
        __builtin_trap();
    }
    return 0;
}
