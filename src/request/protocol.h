// The names of the terminals' interface to the platform, in one place for
// the client, the command line and the simulator: the interface families,
// the API types and the charsets a payload goes in, each with every way it
// is spelled (in code, on the wire, in the window, on the command line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvek {

// The platform's script; a command after "?" names the interface family.
inline constexpr char kScriptPath[] = "/cgi-bin/Orvek.dll";
// Fields of a form post: the command (name=value style) and the signed data.
inline constexpr char kCommandField[] = "MfcISAPICommand";
inline constexpr char kDataField[] = "cdata";

// The interface family. The form holds it as a signed 32-bit number where
// -1 means no radio button is checked; a damaged settings file can give any
// other value, which is kept as it came and selects nothing.
enum class ActionKind : std::int32_t { kNone = -1, kGeneral = 0, kScan = 1, kBag = 2 };
// How a request names its family: the command field in the body of a
// name=value form post, the command after "?" in a standard form post and
// in a raw XML post. -1 and out-of-range values as for ActionKind.
enum class ApiType : std::int32_t { kNone = -1, kNameValue = 0, kStandard = 1, kRaw = 2 };
// The charset a payload is signed and sent in; the form's `useUtf8`. Any
// value but kGbk sends UTF-8, as the settings file may hold any number.
enum class Charset : std::int32_t { kGbk = 0, kUtf8 = 1 };

inline constexpr std::size_t kFamilyCount = 3;
inline constexpr std::size_t kApiTypeCount = 3;
inline constexpr ActionKind kFamilies[kFamilyCount] = {ActionKind::kGeneral, ActionKind::kScan, ActionKind::kBag};
inline constexpr ApiType kApiTypes[kApiTypeCount] = {ApiType::kNameValue, ApiType::kStandard, ApiType::kRaw};

constexpr std::int32_t ToInt(ActionKind family) { return static_cast<std::int32_t>(family); }
constexpr std::int32_t ToInt(ApiType api) { return static_cast<std::int32_t>(api); }
constexpr std::int32_t ToInt(Charset charset) { return static_cast<std::int32_t>(charset); }
constexpr bool IsKnown(ActionKind family) { return ToInt(family) >= 0 && ToInt(family) < 3; }
constexpr bool IsKnown(ApiType api) { return ToInt(api) >= 0 && ToInt(api) < 3; }
// The row of a table kept for each family or API type; only for known ones.
constexpr std::size_t Slot(ActionKind family) { return static_cast<std::size_t>(ToInt(family)); }
constexpr std::size_t Slot(ApiType api) { return static_cast<std::size_t>(ToInt(api)); }
constexpr bool SendsUtf8(Charset charset) { return charset != Charset::kGbk; }

// Every spelling of a family.
struct FamilySpelling {
    const char* name;     // the command line's and request sets' name: general
    const char* command;  // the platform's command for a raw post: RirTrans
    const char* title;    // the window's lists, code page 936: 通用
};
inline constexpr FamilySpelling kFamilySpellings[kFamilyCount] = {
    {"general", "RirTrans", "\xcd\xa8\xd3\xc3"},
    {"scan", "RirScan", "\xc9\xa8\xc3\xe8"},
    {"bag", "RirXbag", "\xd7\xdc\xb5\xa5"},
};
// The two form posts name a family's command with this after it.
inline constexpr char kFormSuffix[] = "nv";

// Every spelling of an API type.
struct ApiSpelling {
    const char* name;   // the command line's and request sets' name: nv
    const char* title;  // the history's list: N=V
};
inline constexpr ApiSpelling kApiSpellings[kApiTypeCount] = {{"nv", "N=V"}, {"std", "Std"}, {"raw", "Raw"}};

// A family's or API type's spelling; "?" for one that is not known.
inline const char* FamilyName(ActionKind family) { return IsKnown(family) ? kFamilySpellings[Slot(family)].name : "?"; }
inline const char* FamilyTitle(ActionKind family) {
    return IsKnown(family) ? kFamilySpellings[Slot(family)].title : "?";
}
inline const char* ApiName(ApiType api) { return IsKnown(api) ? kApiSpellings[Slot(api)].name : "?"; }
inline const char* ApiTitle(ApiType api) { return IsKnown(api) ? kApiSpellings[Slot(api)].title : "?"; }

// A family by its name ("scan"), its number ("1") or its command ("RirScan").
std::optional<ActionKind> ParseFamily(std::string_view name);
// An API type by its name: nv, std or raw.
std::optional<ApiType> ParseApiType(std::string_view name);
// The command of a known family for a form post ("RirTransnv") or a raw post.
std::string FamilyCommand(ActionKind family, bool formPost);

// The signing key the platform's terminals ship with.
inline constexpr char kDefaultKey[] = "uopa6830CVY";

}  // namespace orvek
