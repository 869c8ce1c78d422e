// The connection settings kept in "TestOrvek_pda.ini" beside the executable:
// one 204-byte binary record, fields back to back, integers little-endian.
//
//   offset  width  field
//        0     64  host     (code page 936 text, zero-terminated, zero-filled)
//       64      4  port     (unsigned)
//       68      4  apiType  (signed)
//       72      4  useUtf8  (signed)
//       76     64  key      (text)
//      140     32  cid      (text)
//      172     32  pid      (text)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "request/form.h"

namespace orvek {

inline constexpr std::size_t kSettingsRecordSize = 204;
inline constexpr char kSettingsFileName[] = "TestOrvek_pda.ini";

struct SavedSettings {
    GbkText host{kDefaultHost};
    std::uint32_t port = kDefaultPort;
    ApiType apiType = ApiType::kNameValue;
    Charset useUtf8 = Charset::kGbk;
    GbkText key{kDefaultKey};
    GbkText cid;
    GbkText pid;
};

using SettingsRecord = std::array<std::uint8_t, kSettingsRecordSize>;

// Field by field; a text longer than the form allows (its field's width less
// two) is cut at a character boundary, so the field always keeps its
// terminator.
SettingsRecord EncodeSettings(const SavedSettings& settings);

// Field by field. A text is taken exactly as stored up to its first zero
// byte, and never from beyond its field (a field without a zero byte gives
// its whole width). An API type outside 0 to 2 is taken as 0 (name=value),
// since it selects table entries everywhere.
SavedSettings DecodeSettings(const SettingsRecord& record);

// The directory of the running executable (links resolved); empty when it
// cannot be found out, so that the settings file is looked for in the
// current directory.
std::filesystem::path ExecutableDirectory();

// The settings file in `moduleDirectory` (the current directory when empty).
std::filesystem::path SettingsPath(const std::filesystem::path& moduleDirectory);

// The settings in the file, or nothing when it is missing, cannot be read,
// is not a regular file (a FIFO or a device is never opened, so nothing can
// block), or is not exactly 204 bytes long.
std::optional<SavedSettings> LoadSettingsFile(const std::filesystem::path& path);

enum class SaveOutcome {
    kSaved,
    kNotWritable,  // could not be opened for writing: nothing changed, nothing to show
    kWriteFailed,  // writing failed: the old file is left as it was
};

// Writes the record atomically: a temporary file beside the target, flushed
// to disk, then renamed over it, so the file is always either the old record
// or the new one. Where no temporary file can be made (a directory without
// write access), an existing writable file is rewritten in place and flushed
// instead, so the save is not lost. A symbolic link is followed and the file it names is
// replaced. New files are readable and writable by their owner only, since
// they hold the signing key.
SaveOutcome SaveSettingsFile(const std::filesystem::path& path, const SavedSettings& settings);

// Messages for the user (code page 936).
extern const char kSettingsSavedMessage[];                         // 配置已保存:TestOrvek_pda.ini
std::string SettingsWriteFailedMessage(const std::filesystem::path& path);  // 配置保存失败:<path>
// Why a save came to kNotWritable, in the dialog's words: "文件是只读的
// (read-only file)", "文件夹不可写 (folder not writable)", "被其他程序占用 (in
// use by another program)" and the like. Looks, never writes.
std::string NotWritableReason(const std::filesystem::path& path);
// The status line's note at start for a settings file that is there but was
// not taken (not a 204-byte regular file): "TestOrvek_pda.ini 已忽略
// (ignored): 不是 204 字节的配置文件"; empty when there is none or it was taken.
std::string IgnoredSettingsNote(const std::filesystem::path& path);

// The stored fields into the form, and the form's into a record.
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
