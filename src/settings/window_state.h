// What the window remembers for itself between runs (the folders of the
// last payload, exchange and request set files, its size and place), in a small text file of
// its own beside the executable, which the 204-byte settings record never
// sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvek {

struct WindowState {
    std::string payloadFolder;   // UTF-8
    std::string exchangeFolder;  // UTF-8
    std::string setFolder;       // UTF-8: of the last request set run
    // Where the window was last: "X,Y,WIDTH,HEIGHT", the top left of its
    // frame and the size of its client area, with ",max" after it when it was
    // maximised; empty when not known. (Earlier releases kept the client
    // area's top left: such a window comes back a title bar higher, once.)
    std::string geometry;
    // The journal keeps the newest journalKeep exchanges and, when
    // journalDays is above 0, none older than that many days.
    std::int64_t journalKeep = 1'000'000;
    int journalDays = 0;
};

// "TestOrvek_window.ini" in the executable's directory.
std::filesystem::path WindowStatePath(const std::filesystem::path& moduleDirectory);

// Lines "name=value" in UTF-8; unknown names are ignored. Anything but a
// regular file, or a missing one, gives the empty state.
WindowState LoadWindowState(const std::filesystem::path& path);
// False when the file cannot be written; nothing of the settings record is
// touched either way.
bool SaveWindowState(const std::filesystem::path& path, const WindowState& state);

}  // namespace orvek
