#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qs::platform {

// A program started and left to run on its own: no shell in between, no console window, not
// waited for.
struct DetachedProcess {
    std::filesystem::path program;
    std::vector<std::string> arguments; // UTF-8
    std::filesystem::path working_dir;
    // Variables (UTF-8 names and values) set for the program on top of this process's own
    // environment, replacing any of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
};

// False with the reason in `error` when the program cannot be started.
bool start_detached_process(const DetachedProcess& process, std::string& error);

// The system's command interpreter by its full path in the system folder (never looked up
// through PATH); empty where there is none.
std::filesystem::path system_command_interpreter();

} // namespace qs::platform
