/*
 * Stands in for the schtasks command: it interprets the argument list, keeps the tasks in a map
 * and answers with exit codes and messages. Each run is recorded first, then dispatched to create,
 * delete or query. If a record directory is set, the calls are also appended to a log and the
 * definitions mirrored as files. lock_ guards the map, the call list and those files. The quoting
 * helpers build the single command line that Windows programs split back into arguments.
 */
#include "platform/task_scheduler_tool.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qs::platform {

namespace {

// Just the argument is lowered, so flag must be passed in lower case.
bool flag_is(const std::string& argument, const char* flag)
{
    std::string lower = argument;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == flag;
}

// The value that follows `flag` in argv, or nothing.
const std::string* value_after(const std::vector<std::string>& argv, const char* flag)
{
    // Starts at 1 to skip the program name, and stops one short so that a flag in last place
    // counts as having no value. The result points into argv and lives no longer than it.
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
        if (flag_is(argv[i], flag)) {
            return &argv[i + 1];
        }
    }
    return nullptr;
}

bool has_flag(const std::vector<std::string>& argv, const char* flag)
{
    // An empty argv has no program name to skip, and stepping past its end would be undefined.
    return std::any_of(argv.begin() + (argv.empty() ? 0 : 1), argv.end(),
                       [flag](const std::string& a) { return flag_is(a, flag); });
}

// Marks the run as started even for errors: the tool ran and reported failure through its exit
// code.
ToolRun finished(int exit_code, std::string output)
{
    ToolRun run;
    run.started = true;
    run.exit_code = exit_code;
    run.output = std::move(output);
    return run;
}

std::string file_name_for(const std::string& task_name)
{
    std::string out;
    for (unsigned char c : task_name) {
        // Path separators and spaces must not reach the file system, so \QS\Run 1 becomes
        // _QS_Run_1.xml.
        out.push_back(std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_');
    }
    return out + ".xml";
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool write_whole_file(const std::filesystem::path& target, const std::string& bytes)
{
    std::error_code ec;
    // An error here is not checked, since opening the file below then fails and is reported.
    std::filesystem::create_directories(target.parent_path(), ec);
    auto temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The flush pushes buffered bytes out, so a failed open, write or flush is seen here,
        // before the old target is replaced.
        if (!out.flush()) {
            return false;
        }
    }
    // The block above has closed the stream, as Windows would refuse to rename a file still open
    // for writing.
    std::filesystem::rename(temp, target, ec);
    return !ec;
}

} // namespace

std::string quote_windows_argument(std::string_view argument)
{
    // An empty argument is quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote would escape it: doubled.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string windows_command_line(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& argument : argv) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        line += quote_windows_argument(argument);
    }
    return line;
}

RecordingTaskSchedulerTool::RecordingTaskSchedulerTool(std::filesystem::path record_dir)
    : record_dir_(std::move(record_dir))
{}

ToolRun RecordingTaskSchedulerTool::run(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds)
{
    // Recorded before any checks, so rejected calls appear in calls() too. record_call releases
    // lock_ on return, which lets the branches below take it again.
    record_call(argv);
    const std::string* name = value_after(argv, "/tn");
    if (name == nullptr) {
        return finished(1, "ERROR: Invalid syntax. Mandatory option '/TN' is missing.");
    }
    if (has_flag(argv, "/create")) {
        const std::string* file = value_after(argv, "/xml");
        if (file == nullptr) {
            return finished(1, "ERROR: Invalid syntax.");
        }
        std::lock_guard<std::mutex> guard(lock_);
        // Creating over an existing task needs /f; the check and the creation happen under one
        // lock, so no other call can slip between them.
        if (tasks_.count(*name) != 0 && !has_flag(argv, "/f")) {
            return finished(1, "ERROR: Cannot create a file when that file already exists.");
        }
        return create(*name, std::filesystem::u8path(*file));
    }
    if (has_flag(argv, "/delete")) {
        std::lock_guard<std::mutex> guard(lock_);
        if (tasks_.erase(*name) == 0) {
            return finished(1, "ERROR: The system cannot find the file specified.");
        }
        // A null pointer asks store_file to remove the mirrored file.
        store_file(*name, nullptr);
        return finished(0,
                        "SUCCESS: The scheduled task \"" + *name + "\" was successfully deleted.");
    }
    if (has_flag(argv, "/query")) {
        std::lock_guard<std::mutex> guard(lock_);
        if (tasks_.count(*name) == 0) {
            return finished(1, "ERROR: The system cannot find the file specified.");
        }
        return finished(0, "TaskName " + *name + " Ready");
    }
    return finished(1, "ERROR: Invalid syntax.");
}

// Runs with lock_ already held by run, and must not take it again. The map is changed only after
// the file has been read and its first two bytes checked.
ToolRun RecordingTaskSchedulerTool::create(const std::string& name,
                                           const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return finished(1, "ERROR: The system cannot find the file specified.");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Task Scheduler reads the definition as UTF-16 with its byte-order mark.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        return finished(1, "ERROR: The task XML is malformed.");
    }
    tasks_[name] = bytes;
    store_file(name, &bytes);
    return finished(0,
                    "SUCCESS: The scheduled task \"" + name + "\" has successfully been created.");
}

// Takes lock_ itself, so it must be called without it. Without a record directory the call is kept
// in memory alone.
void RecordingTaskSchedulerTool::record_call(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(argv);
    if (record_dir_.empty()) {
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(record_dir_, ec);
    std::ofstream log(record_dir_ / "schtasks.log", std::ios::binary | std::ios::app);
    log << windows_command_line(argv) << '\n';
}

// Called with lock_ held. The map is what queries answer from; a failure to write or remove the
// mirrored file does not change the result of the call.
void RecordingTaskSchedulerTool::store_file(const std::string& name, const std::string* bytes)
{
    if (record_dir_.empty()) {
        return;
    }
    const auto target = record_dir_ / file_name_for(name);
    if (bytes != nullptr) {
        write_whole_file(target, *bytes);
    } else {
        std::error_code ec;
        std::filesystem::remove(target, ec);
    }
}

// Returns a copy, so the caller can read it while other threads run commands.
std::map<std::string, std::string> RecordingTaskSchedulerTool::tasks() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_;
}

std::vector<std::vector<std::string>> RecordingTaskSchedulerTool::calls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

} // namespace qs::platform
