/*
 * Opens a file read-only and flushes it to disk, repeating fsync when a signal interrupts it; a
 * failed open or fsync gives false.
 */
#include "model/file_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qs::model {

bool sync_file_to_disk(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

} // namespace qs::model
