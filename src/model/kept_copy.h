#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qs::model {

// A copy of a data file that was not read in full, kept beside it so that the next save (which
// writes only what was read) cannot cost the user the rest.
struct KeptCopy {
    std::filesystem::path path;
    bool made_now = false; // false: an identical copy was there already
};

// Copies `source` into `folder` as "<stem>.json", or "<stem>.2.json" and so on when that name
// holds something else. One copy per distinct content: starting again with the same damaged
// file adds nothing. Nothing, with the reason, when no copy could be made (a file over the size
// a data file may have is not copied: that would take as much memory as reading it).
std::optional<KeptCopy> keep_copy_aside(const std::filesystem::path& source,
                                        const std::filesystem::path& folder, std::string_view stem,
                                        std::string* error = nullptr);

} // namespace qs::model
