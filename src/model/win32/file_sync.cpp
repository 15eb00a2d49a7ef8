#include "model/file_sync.h"

#include <windows.h>

namespace qs::model {

bool sync_file_to_disk(const std::filesystem::path& path)
{
    // FlushFileBuffers needs a handle with write access; the file was just closed by the writer.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const BOOL flushed = FlushFileBuffers(file);
    CloseHandle(file);
    return flushed != FALSE;
}

} // namespace qs::model
