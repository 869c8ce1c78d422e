/*
 * Maps the names of interface families and API types back to their enum values, and builds a
 * family's command from the spelling tables.
 */
#include "request/protocol.h"

namespace orvek {

std::optional<ActionKind> ParseFamily(std::string_view name) {
    for (const ActionKind family : kFamilies) {
        const FamilySpelling& spelling = kFamilySpellings[Slot(family)];
        // "scan", "1" and "RirScan" all give kScan; a form post's "RirScannv" matches none of
        // them.
        if (name == spelling.name || name == std::to_string(ToInt(family)) || name == spelling.command) return family;
    }
    return std::nullopt;
}

std::optional<ApiType> ParseApiType(std::string_view name) {
    for (const ApiType api : kApiTypes) {
        if (name == kApiSpellings[Slot(api)].name) return api;
    }
    return std::nullopt;
}

std::string FamilyCommand(ActionKind family, bool formPost) {
    return std::string(kFamilySpellings[Slot(family)].command) + (formPost ? kFormSuffix : "");
}

}  // namespace orvek
