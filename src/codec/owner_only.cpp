#include "codec/owner_only.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvek {

void CreateOwnerOnly(const std::filesystem::path& path) {
#ifndef _WIN32
    // O_EXCL: a file already there (or a link) is left as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
#else
    (void)path;
#endif
}

}  // namespace orvek
