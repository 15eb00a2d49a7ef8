#pragma once

#include "platform/detached_process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qs::update {

inline constexpr const char* REPLACER_SCRIPT_NAME = "apply_update.cmd";

// The command script that waits for the program to end, copies the download over the
// program's executable (once more after 2 s if that fails), starts the program (the new one, or
// the old one when both copies failed, ending with exit code 1), and removes the download,
// itself and its folder. Lines end in CR LF (none after the last).
//
// The script is plain ASCII and holds no path: cmd reads a script in the console's code page,
// which cannot hold every path, so the paths and the process id reach it as the environment
// variables OLD, NEW and PID (update_replacer_environment), and it turns delayed expansion off
// so that a "!" in a path stays a "!".
std::string update_replacer_script();

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// OLD, NEW and PID for the script, the paths as they are (UTF-8). Nothing, with the reason in
// `error`, for a path that cmd cannot carry inside quotes (a quote or a control character; no
// Windows path holds either).
std::optional<EnvironmentVariables> update_replacer_environment(const std::string& current_exe,
                                                                const std::string& downloaded_exe,
                                                                std::uint32_t pid,
                                                                std::string& error);

// What launching the replacer needs from the system; the defaults are the running program's.
struct ReplacerHost {
    std::filesystem::path current_exe;
    std::uint32_t pid = 0;
    std::filesystem::path command_interpreter;
    std::function<bool(const platform::DetachedProcess&, std::string&)> start;
};
ReplacerHost running_replacer_host();

// Writes "apply_update.cmd" beside the download and starts it with the command interpreter
// ("/d", "/c", the script) in the download's folder, with OLD, NEW and PID in its environment,
// not waited for. False with the reason in `error` when a path cannot be carried, or the script
// cannot be written or started.
bool launch_update_replacer(const std::filesystem::path& downloaded_exe, std::string& error,
                            const ReplacerHost& host = running_replacer_host());

} // namespace qs::update
