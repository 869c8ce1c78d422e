// The names of the terminals' interface to the platform, in one place for
// the client, the command line and the simulator.
#pragma once

#include <string>

namespace orvek {

// The platform's script; a command after "?" names the interface family.
inline constexpr char kScriptPath[] = "/cgi-bin/Orvek.dll";
// Fields of a form post: the command (name=value style) and the signed data.
inline constexpr char kCommandField[] = "MfcISAPICommand";
inline constexpr char kDataField[] = "cdata";

// How a request names its interface family (the form's `apiType`): the
// command field in the body of a name=value form post, the command after
// "?" in a standard form post and in a raw XML post.
enum class ApiType { kNameValue = 0, kStandard = 1, kRaw = 2 };

// Interface families: 0 general operations, 1 checkpoint scans, 2 bag and
// master-order operations.
inline constexpr int kFamilyCount = 3;
constexpr bool IsKnownFamily(int family) { return family >= 0 && family < kFamilyCount; }
// Each family's command as a raw XML post names it; the two form posts
// name it with kFormSuffix after it.
inline constexpr const char* kFamilyCommands[kFamilyCount] = {"RirTrans", "RirScan", "RirXbag"};
inline constexpr char kFormSuffix[] = "nv";
// Each family as the window's lists title it, code page 936: 通用 扫描 总单.
inline constexpr const char* kFamilyTitles[kFamilyCount] = {"\xcd\xa8\xd3\xc3", "\xc9\xa8\xc3\xe8",
                                                           "\xd7\xdc\xb5\xa5"};

// The signing key the platform's terminals ship with.
inline constexpr char kDefaultKey[] = "uopa6830CVY";

// The command of a family for a form post ("RirTransnv") or a raw post.
inline std::string FamilyCommand(int family, bool formPost) {
    return std::string(kFamilyCommands[family]) + (formPost ? kFormSuffix : "");
}

}  // namespace orvek
