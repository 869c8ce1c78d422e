// Files that hold what the platform's customers sent and got (saved
// exchanges, reports, baselines, exports, sets recorded from real requests)
// are made readable by their owner alone, whatever the umask says.
#pragma once

#include <filesystem>

namespace orvek {

// Makes `path` an empty file only its owner can read and write when there is
// no file there yet; a file already there keeps its own permissions. On
// Windows the user's folder and its default ACL already keep it. Whoever
// writes the file opens it after this as before.
void CreateOwnerOnly(const std::filesystem::path& path);

}  // namespace orvek
