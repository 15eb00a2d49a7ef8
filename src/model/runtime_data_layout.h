#pragma once

#include "model/app_paths.h"

#include <string>
#include <vector>

namespace qs::model {

// First thing at start: creates "data" and "data/logs", and, for the macro file and its backup
// when they do not exist yet, copies in the newest valid file of the same name left by an older
// version (application root or working folder). Only when that leaves no macro file and no
// readable backup does the resource folder's "defaults/macros.json" become the macro file: the
// shipped defaults never stand in for the user's own data, whatever the files' dates. Answers
// false, with the reason, only when the folders cannot be created; a failed migration copy is
// not an error (the loader then starts with what it finds) but is listed in `notes`.
bool ensure_runtime_data_layout(const AppPaths& paths, std::string* error = nullptr,
                                std::vector<std::string>* notes = nullptr);

} // namespace qs::model
