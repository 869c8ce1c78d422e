// Start-up and shut-down of the program around its one modal dialog.
#pragma once

#include <filesystem>

namespace orvek {

class InterfaceTestApp {
public:
    // Starts the socket library, finds the executable's directory, runs the
    // dialog modally, shuts the sockets down. The QApplication must exist.
    int Run();
    const std::filesystem::path& moduleDirectory() const { return moduleDirectory_; }

    // The directory of the running executable (symbolic links resolved).
    static std::filesystem::path ModuleDirectory();

private:
    std::filesystem::path moduleDirectory_;
};

}  // namespace orvek
