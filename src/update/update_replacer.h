#pragma once

#include "platform/detached_process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qs::update {

inline constexpr const char* REPLACER_SCRIPT_NAME = "apply_update.cmd";

// The command script that waits for the program (process `pid`) to end, copies the download
// over the program's executable (once more after 2 s if that fails, else starting the old one
// and ending with exit code 1), starts it and deletes the download and itself. Lines end in CR LF
// (none after the last). The paths are UTF-8; "%" is doubled so cmd reads it literally. A path
// cmd cannot carry literally inside quotes (a quote or a control character) gives nothing, with
// the reason in `error`.
std::optional<std::string> update_replacer_script(const std::string& current_exe,
                                                  const std::string& downloaded_exe,
                                                  std::uint32_t pid, std::string& error);

// What launching the replacer needs from the system; the defaults are the running program's.
struct ReplacerHost {
    std::filesystem::path current_exe;
    std::uint32_t pid = 0;
    unsigned code_page = 0;
    std::filesystem::path command_interpreter;
    std::function<bool(const platform::DetachedProcess&, std::string&)> start;
};
ReplacerHost running_replacer_host();

// Writes "apply_update.cmd" beside the download in the host's code page and starts it with the
// command interpreter ("/d", "/c", the script) in the download's folder, not waited for. False
// with the reason in `error` when a path cannot be written in that code page, the script cannot
// be written, or it cannot be started.
bool launch_update_replacer(const std::filesystem::path& downloaded_exe, std::string& error,
                            const ReplacerHost& host = running_replacer_host());

} // namespace qs::update
