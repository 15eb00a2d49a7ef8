#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qs::platform {

// What one run of a command-line tool gave back.
struct ToolRun {
    bool started = false;   // the process could be created at all
    bool timed_out = false; // it was killed after the time limit
    int exit_code = -1;
    // Standard output and error output merged, as UTF-8 (undecodable bytes replaced).
    std::string output;
    // Why the run failed before an exit code was known; empty otherwise.
    std::string error;
};

// The Windows Task Scheduler's command-line tool (schtasks.exe). The caller hands over the whole
// argument vector, the program's own path first; nothing passes through a shell. Every run has
// no input, no console window, and is killed when it outlasts `timeout`.
class TaskSchedulerTool {
public:
    virtual ~TaskSchedulerTool() = default;
    virtual ToolRun run(const std::vector<std::string>& argv,
                        std::chrono::milliseconds timeout) = 0;
};

// Windows: starts the program with CreateProcessW. Elsewhere: a RecordingTaskSchedulerTool that
// keeps its tasks in the folder named by QUILLSTREAM_TASK_RECORD_DIR (in memory when unset).
std::unique_ptr<TaskSchedulerTool> make_native_task_scheduler_tool();

// One argument quoted so that the Windows C runtime (CommandLineToArgvW) reads it back
// unchanged: bare when it has no blank, tab or quote and is not empty, else in quotes with
// backslashes doubled before a quote and before the closing quote.
std::string quote_windows_argument(std::string_view argument);
// The command line of an argument vector: each argument quoted, separated by one blank.
std::string windows_command_line(const std::vector<std::string>& argv);

// Stands in for schtasks.exe where there is no Task Scheduler: it understands the three calls
// the autostart option makes and answers them as schtasks does, and keeps what was registered.
//   /Create /TN name /XML file /F   registers (replaces) the task with the file's bytes
//   /Delete /TN name /F             removes it; exit code 1 when there is none
//   /Query /TN name                 exit code 0 when it exists, 1 otherwise
// With a record folder each task is also kept there as "<name>.xml" (the definition as given)
// and every call is appended to "schtasks.log", so a test can look from outside the process.
class RecordingTaskSchedulerTool final : public TaskSchedulerTool {
public:
    explicit RecordingTaskSchedulerTool(std::filesystem::path record_dir = {});

    ToolRun run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override;

    // Registered tasks: name -> the definition file's bytes.
    std::map<std::string, std::string> tasks() const;
    // Every argument vector run so far, in order.
    std::vector<std::vector<std::string>> calls() const;

private:
    ToolRun create(const std::string& name, const std::filesystem::path& file);
    void record_call(const std::vector<std::string>& argv);
    void store_file(const std::string& name, const std::string* bytes);

    const std::filesystem::path record_dir_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> tasks_;
    std::vector<std::vector<std::string>> calls_;
};

} // namespace qs::platform
