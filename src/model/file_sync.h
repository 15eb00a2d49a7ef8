#pragma once

#include <filesystem>

namespace qs::model {

// Pushes a written file's content to the disk, so that the rename which follows cannot leave a
// name pointing at a file the system never stored (a power cut right after a save). Answers false
// when the system reports that the data could not be stored.
bool sync_file_to_disk(const std::filesystem::path& path);

} // namespace qs::model
