#pragma once

#include "platform/task_scheduler_tool.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qs::model {

// The Windows Task Scheduler task that starts the program hidden in the tray at logon.
inline constexpr const char* WINDOWS_STARTUP_TASK_NAME = "Quillstream Auto Start";
inline constexpr const char* WINDOWS_STARTUP_TASK_DESCRIPTION =
    "Start Quillstream in the Windows notification area.";
inline constexpr const char* WINDOWS_STARTUP_TASK_ARGUMENT = "--tray";
inline constexpr const char* WINDOWS_TASK_NAMESPACE =
    "http://schemas.microsoft.com/windows/2004/02/mit/task";
// A schtasks run that takes longer is killed and counts as failed.
inline constexpr std::chrono::seconds SCHTASKS_TIMEOUT{15};

// Text for XML content and attribute values: & < > " ' as entities; characters XML 1.0 cannot
// carry at all (control characters other than tab, line feed and carriage return) are left out.
std::string xml_escape(std::string_view text);

struct StartupTaskDefinition {
    std::string user_account;      // "{domain}\{user}" or "{user}"
    std::string command;           // absolute path of the program
    std::string working_directory; // the program's folder
};

// The task definition as Task Scheduler XML (schema 1.4), UTF-8 text with a line feed after
// every line; every inserted value escaped.
std::string startup_task_xml(const StartupTaskDefinition& definition);

// UTF-8 text as UTF-16 little endian with a byte-order mark (bytes that do not decode as UTF-8
// become U+FFFD), the encoding the definition file declares.
std::string utf16le_with_bom(std::string_view utf8);

// Looks up an environment variable; empty when unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// "{USERDOMAIN}\{USERNAME}" when both are set, else USERNAME alone (empty when unset).
std::string startup_task_user_account(const EnvironmentLookup& env);
// schtasks.exe in System32 of the Windows folder (SystemRoot, "C:\Windows" when unset).
std::string schtasks_executable(const EnvironmentLookup& env);
// Output of the tool as one line: trimmed, carriage returns and line feeds made blanks.
std::string schtasks_detail(std::string_view output);

// Removes the definition files ".startup-task-{pid}.xml" in `data_dir` that a run which ended
// while registering left behind: every one but that of `own_pid`, which may be in use. The
// removed files' paths.
std::vector<std::filesystem::path>
remove_stale_startup_task_files(const std::filesystem::path& data_dir, std::uint32_t own_pid);

struct StartupTaskResult {
    bool succeeded = false;
    std::string detail;
};

// Registers and deletes the task with schtasks. Keeps no state between calls; the caller makes
// sure only one call runs at a time.
class StartupTaskRegistrar {
public:
    struct Deps {
        std::shared_ptr<platform::TaskSchedulerTool> tool;
        std::filesystem::path data_dir;   // where the temporary definition file goes
        std::filesystem::path executable; // the running program
        std::uint32_t process_id = 0;
        EnvironmentLookup env;
    };
    explicit StartupTaskRegistrar(Deps deps);

    // Writes the definition to ".startup-task-{pid}.xml" in the data folder, runs
    // schtasks /Create /TN name /XML file /F, and always deletes the file again.
    StartupTaskResult register_windows_startup_task();
    // schtasks /Delete; a task that does not exist (/Query fails) counts as removed.
    StartupTaskResult unregister_windows_startup_task();

    std::filesystem::path definition_file() const;

private:
    platform::ToolRun run(std::vector<std::string> arguments);

    Deps deps_;
};

} // namespace qs::model
