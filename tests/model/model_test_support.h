#pragma once

#include "support/files.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace qs::model::testing {

using qs::support::read_bytes;
using qs::support::TempDir;
using qs::support::write_bytes;

inline std::filesystem::path fixture_path(const std::string& name)
{
    return qs::support::source_file("model/data/" + name);
}

} // namespace qs::model::testing
