#include "model/startup_task.h"

#include "model/atomic_file.h"

#include <algorithm>
#include <system_error>

namespace qs::model {

namespace {

// Decodes one UTF-8 sequence at `i`; U+FFFD (one byte consumed) for anything malformed.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

void put_unit(std::string& out, char16_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

std::string trim(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                break; // not representable in XML 1.0, not even as a reference
            }
            out.push_back(c);
        }
    }
    return out;
}

std::string startup_task_xml(const StartupTaskDefinition& definition)
{
    const std::string user = xml_escape(definition.user_account);
    std::string xml;
    const auto line = [&xml](int depth, std::string_view text) {
        xml.append(static_cast<std::size_t>(depth) * 2, ' ');
        xml.append(text);
        xml.push_back('\n');
    };
    const auto element = [&line](int depth, std::string_view name, const std::string& value) {
        line(depth, "<" + std::string(name) + ">" + value + "</" + std::string(name) + ">");
    };
    line(0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    line(0, "<Task version=\"1.4\" xmlns=\"" + std::string(WINDOWS_TASK_NAMESPACE) + "\">");
    line(1, "<RegistrationInfo>");
    element(2, "Author", user);
    element(2, "Description", xml_escape(WINDOWS_STARTUP_TASK_DESCRIPTION));
    line(1, "</RegistrationInfo>");
    line(1, "<Triggers>");
    line(2, "<LogonTrigger>");
    element(3, "Enabled", "true");
    element(3, "UserId", user);
    element(3, "Delay", "PT20S");
    line(2, "</LogonTrigger>");
    line(1, "</Triggers>");
    line(1, "<Principals>");
    line(2, "<Principal id=\"Author\">");
    element(3, "UserId", user);
    element(3, "LogonType", "InteractiveToken");
    // The program lives in the user's own (writable) folder: a task with the highest run level
    // would start a file any process of the user can replace with administrator rights.
    element(3, "RunLevel", "LeastPrivilege");
    line(2, "</Principal>");
    line(1, "</Principals>");
    line(1, "<Settings>");
    element(2, "MultipleInstancesPolicy", "IgnoreNew");
    element(2, "DisallowStartIfOnBatteries", "false");
    element(2, "StopIfGoingOnBatteries", "false");
    element(2, "AllowHardTerminate", "true");
    element(2, "StartWhenAvailable", "true");
    element(2, "RunOnlyIfNetworkAvailable", "false");
    line(2, "<IdleSettings>");
    element(3, "StopOnIdleEnd", "false");
    element(3, "RestartOnIdle", "false");
    line(2, "</IdleSettings>");
    element(2, "AllowStartOnDemand", "true");
    element(2, "Enabled", "true");
    element(2, "Hidden", "false");
    element(2, "RunOnlyIfIdle", "false");
    element(2, "WakeToRun", "false");
    element(2, "ExecutionTimeLimit", "PT0S");
    element(2, "Priority", "4");
    line(1, "</Settings>");
    line(1, "<Actions Context=\"Author\">");
    line(2, "<Exec>");
    element(3, "Command", xml_escape(definition.command));
    element(3, "Arguments", xml_escape(WINDOWS_STARTUP_TASK_ARGUMENT));
    element(3, "WorkingDirectory", xml_escape(definition.working_directory));
    line(2, "</Exec>");
    line(1, "</Actions>");
    line(0, "</Task>");
    return xml;
}

std::string utf16le_with_bom(std::string_view utf8)
{
    std::string out = "\xFF\xFE";
    out.reserve(2 + utf8.size() * 2);
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = next_code_point(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put_unit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
            put_unit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put_unit(out, static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string startup_task_user_account(const EnvironmentLookup& env)
{
    const std::string user = env ? env("USERNAME") : std::string();
    const std::string domain = env ? env("USERDOMAIN") : std::string();
    if (!user.empty() && !domain.empty()) {
        return domain + "\\" + user;
    }
    return user;
}

std::string schtasks_executable(const EnvironmentLookup& env)
{
    std::string root = env ? env("SystemRoot") : std::string();
    if (root.empty()) {
        root = "C:\\Windows";
    }
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) {
        root.pop_back();
    }
    return root + "\\System32\\schtasks.exe";
}

std::string schtasks_detail(std::string_view output)
{
    std::string text = trim(output);
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::vector<std::filesystem::path>
remove_stale_startup_task_files(const std::filesystem::path& data_dir, std::uint32_t own_pid)
{
    constexpr std::string_view prefix = ".startup-task-";
    constexpr std::string_view suffix = ".xml";
    const std::string own = std::string(prefix) + std::to_string(own_pid) + std::string(suffix);
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    std::filesystem::directory_iterator it(data_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name == own || name.size() <= prefix.size() + suffix.size() ||
            !name.starts_with(prefix) || !name.ends_with(suffix)) {
            continue;
        }
        const std::string_view pid(name.data() + prefix.size(),
                                   name.size() - prefix.size() - suffix.size());
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code file_ec;
        if (it->is_regular_file(file_ec) && std::filesystem::remove(it->path(), file_ec)) {
            removed.push_back(it->path());
        }
    }
    return removed;
}

StartupTaskRegistrar::StartupTaskRegistrar(Deps deps) : deps_(std::move(deps)) {}

std::filesystem::path StartupTaskRegistrar::definition_file() const
{
    return deps_.data_dir / (".startup-task-" + std::to_string(deps_.process_id) + ".xml");
}

platform::ToolRun StartupTaskRegistrar::run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), schtasks_executable(deps_.env));
    if (!deps_.tool) {
        platform::ToolRun none;
        none.error = "task scheduler unavailable";
        return none;
    }
    return deps_.tool->run(arguments, SCHTASKS_TIMEOUT);
}

StartupTaskResult StartupTaskRegistrar::register_windows_startup_task()
{
    const std::string user = startup_task_user_account(deps_.env);
    if (user.empty()) {
        return {false, "current Windows user is unavailable"};
    }
    StartupTaskDefinition definition;
    definition.user_account = user;
    definition.command = path_to_utf8(deps_.executable);
    definition.working_directory = path_to_utf8(deps_.executable.parent_path());
    const auto file = definition_file();
    // A run that ended while registering left its definition behind; it goes now.
    remove_stale_startup_task_files(deps_.data_dir, deps_.process_id);

    StartupTaskResult result;
    std::string error;
    if (!AtomicFile::write(file, utf16le_with_bom(startup_task_xml(definition)), &error)) {
        result = {false, error.empty() ? std::string("cannot write the task definition") : error};
    } else {
        const platform::ToolRun run_result = this->run(
            {"/Create", "/TN", WINDOWS_STARTUP_TASK_NAME, "/XML", path_to_utf8(file), "/F"});
        if (!run_result.error.empty() || !run_result.started) {
            result = {false, run_result.error.empty() ? std::string("schtasks did not start")
                                                      : run_result.error};
        } else {
            result = {run_result.exit_code == 0, schtasks_detail(run_result.output)};
        }
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return result;
}

StartupTaskResult StartupTaskRegistrar::unregister_windows_startup_task()
{
    const platform::ToolRun removed = run({"/Delete", "/TN", WINDOWS_STARTUP_TASK_NAME, "/F"});
    if (!removed.error.empty() || !removed.started) {
        return {false,
                removed.error.empty() ? std::string("schtasks did not start") : removed.error};
    }
    if (removed.exit_code == 0) {
        return {true, schtasks_detail(removed.output)};
    }
    const platform::ToolRun query = run({"/Query", "/TN", WINDOWS_STARTUP_TASK_NAME});
    if (!query.error.empty() || !query.started) {
        return {false, query.error.empty() ? std::string("schtasks did not start") : query.error};
    }
    if (query.exit_code != 0) {
        return {true, "already_missing"};
    }
    return {false, schtasks_detail(removed.output)};
}

} // namespace qs::model
