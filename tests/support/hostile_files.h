// Files a person can name where a payload or a key is wanted, that are no
// such thing: a directory, a FIFO nobody writes, an endless device, a file
// of ten megabytes. Each must be refused with a clear message, without
// hanging and without being read whole.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvek::testing {

struct HostileFile {
    std::string label;
    std::filesystem::path path;
    std::string message;  // what the refusal says, after the file's name
};

// Made in `directory`; the FIFO and the device only where the system has them.
inline std::vector<HostileFile> MakeHostileFiles(const std::filesystem::path& directory) {
    std::vector<HostileFile> files;
    const auto folder = directory / "a-folder";
    std::filesystem::create_directories(folder);
    files.push_back({"directory", folder, " is a directory, not a file"});
#ifndef _WIN32
    const auto fifo = directory / "a-fifo";
    if (::mkfifo(fifo.c_str(), 0600) == 0) files.push_back({"FIFO", fifo, " is not a regular file"});
    files.push_back({"/dev/zero", "/dev/zero", " is not a regular file"});
#endif
    const auto big = directory / "ten-megabytes.xml";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string line(1023, 'x');
        for (int i = 0; i < 10 * 1024; ++i) out << line << '\n';
    }
    files.push_back({"10 MB file", big, " is 10485760 bytes"});
    return files;
}

}  // namespace orvek::testing
