// The autostart task: its definition text, the file it goes through, and the schtasks calls that
// register and delete it, against the recording stand-in and a scripted tool that fails.

#include "model/startup_task.h"
#include "model_test_support.h"
#include "platform/task_scheduler_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

namespace {

using namespace qs::model;
using qs::model::testing::TempDir;
using qs::model::testing::write_bytes;
using qs::platform::RecordingTaskSchedulerTool;
using qs::platform::ToolRun;

EnvironmentLookup env_of(std::map<std::string, std::string> values)
{
    return [values](const char* name) {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
}

// What the definition must be, line for line, for an ordinary account and path.
const char* const EXPECTED_XML = R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Author>OFFICE\kim</Author>
    <Description>Start Quillstream in the Windows notification area.</Description>
  </RegistrationInfo>
  <Triggers>
    <LogonTrigger>
      <Enabled>true</Enabled>
      <UserId>OFFICE\kim</UserId>
      <Delay>PT20S</Delay>
    </LogonTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <UserId>OFFICE\kim</UserId>
      <LogonType>InteractiveToken</LogonType>
      <RunLevel>LeastPrivilege</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <AllowHardTerminate>true</AllowHardTerminate>
    <StartWhenAvailable>true</StartWhenAvailable>
    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>
    <IdleSettings>
      <StopOnIdleEnd>false</StopOnIdleEnd>
      <RestartOnIdle>false</RestartOnIdle>
    </IdleSettings>
    <AllowStartOnDemand>true</AllowStartOnDemand>
    <Enabled>true</Enabled>
    <Hidden>false</Hidden>
    <RunOnlyIfIdle>false</RunOnlyIfIdle>
    <WakeToRun>false</WakeToRun>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>
    <Priority>4</Priority>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>C:\Tools\Quillstream\quillstream.exe</Command>
      <Arguments>--tray</Arguments>
      <WorkingDirectory>C:\Tools\Quillstream</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)";

TEST(StartupTaskXml, IsTheFixedDefinitionWithTheAccountAndPathsFilledIn)
{
    const std::string xml = startup_task_xml(
        {"OFFICE\\kim", "C:\\Tools\\Quillstream\\quillstream.exe", "C:\\Tools\\Quillstream"});
    EXPECT_EQ(xml, EXPECTED_XML);
    EXPECT_EQ(xml.find('\r'), std::string::npos) << "lines end with a line feed alone";
}

TEST(StartupTaskXml, EveryInsertedValueIsEscaped)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"R&D\\kim", "R&amp;D\\kim"},
        {"C:\\a<b>\\q.exe", "C:\\a&lt;b&gt;\\q.exe"},
        {"it's \"here\"", "it&apos;s &quot;here&quot;"},
        {"C:\\사용자\\홍길동", "C:\\사용자\\홍길동"},
        {std::string("a\x01"
                     "b\tc",
                     5),
         "ab\tc"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
    }
    const std::string xml = startup_task_xml({"R&D\\O'Neil", "C:\\A&B <x>\\q.exe", "C:\\A&B <x>"});
    EXPECT_NE(xml.find("<Author>R&amp;D\\O&apos;Neil</Author>"), std::string::npos);
    EXPECT_NE(xml.find("<Command>C:\\A&amp;B &lt;x&gt;\\q.exe</Command>"), std::string::npos);
    EXPECT_EQ(xml.find("A&B"), std::string::npos);
}

TEST(StartupTaskXml, Utf16WithByteOrderMark)
{
    const struct {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"", std::string("\xFF\xFE", 2)},
        {"A", std::string("\xFF\xFE"
                          "A\0",
                          4)},
        {"한", std::string("\xFF\xFE\x5C\xD5", 4)},                       // U+D55C
        {"\xF0\x9F\x98\x80", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)}, // U+1F600, a pair
        {"a\xFF"
         "b",
         std::string("\xFF\xFE"
                     "a\0\xFD\xFF"
                     "b\0",
                     8)},                                                     // bad byte: U+FFFD
        {"\xE0\x80\x80", std::string("\xFF\xFE\xFD\xFF\xFD\xFF\xFD\xFF", 8)}, // overlong
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16le_with_bom(c.utf8), c.bytes);
    }
}

TEST(StartupTaskEnvironment, AccountAndToolPath)
{
    EXPECT_EQ(startup_task_user_account(env_of({{"USERDOMAIN", "OFFICE"}, {"USERNAME", "kim"}})),
              "OFFICE\\kim");
    EXPECT_EQ(startup_task_user_account(env_of({{"USERNAME", "kim"}})), "kim");
    EXPECT_EQ(startup_task_user_account(env_of({{"USERDOMAIN", "OFFICE"}})), "");
    EXPECT_EQ(startup_task_user_account(env_of({})), "");

    EXPECT_EQ(schtasks_executable(env_of({})), "C:\\Windows\\System32\\schtasks.exe");
    EXPECT_EQ(schtasks_executable(env_of({{"SystemRoot", "D:\\WINNT\\"}})),
              "D:\\WINNT\\System32\\schtasks.exe");

    EXPECT_EQ(schtasks_detail("\r\n SUCCESS: done.\r\nsecond line \n"),
              "SUCCESS: done.  second line");
}

// A tool that answers from a script and remembers what it was asked.
class ScriptedTool final : public qs::platform::TaskSchedulerTool {
public:
    std::deque<ToolRun> answers;
    std::vector<std::vector<std::string>> calls;
    std::vector<bool> definition_present; // whether the /XML file existed during the call
    ToolRun run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override
    {
        EXPECT_EQ(timeout, std::chrono::milliseconds(15000));
        calls.push_back(argv);
        for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
            if (argv[i] == "/XML") {
                definition_present.push_back(std::filesystem::exists(argv[i + 1]));
            }
        }
        ToolRun answer = answers.empty() ? ToolRun{} : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
};

ToolRun exited(int code, std::string output)
{
    ToolRun run;
    run.started = true;
    run.exit_code = code;
    run.output = std::move(output);
    return run;
}

class StartupTaskRegistrarTest : public ::testing::Test {
protected:
    StartupTaskRegistrar::Deps deps(std::shared_ptr<qs::platform::TaskSchedulerTool> tool,
                                    std::filesystem::path exe = "C:\\Q\\quillstream.exe")
    {
        StartupTaskRegistrar::Deps d;
        d.tool = std::move(tool);
        d.data_dir = dir.path() / "data";
        d.executable = std::move(exe);
        d.process_id = 4242;
        d.env = env_of({{"USERNAME", "kim"}, {"SystemRoot", "C:\\Windows"}});
        return d;
    }
    std::filesystem::path definition() const
    {
        return dir.path() / "data" / ".startup-task-4242.xml";
    }

    TempDir dir;
};

TEST_F(StartupTaskRegistrarTest, RegisteringTwiceReplacesTheTaskWithTheNewPath)
{
    auto tool = std::make_shared<RecordingTaskSchedulerTool>();
    const std::string exe_a = (dir.path() / "old" / "quillstream").string();
    const std::string exe_b = (dir.path() / "new & <improved>" / "퀼스트림").string();

    StartupTaskRegistrar first(deps(tool, exe_a));
    const auto result = first.register_windows_startup_task();
    EXPECT_TRUE(result.succeeded) << result.detail;
    EXPECT_EQ(
        result.detail,
        "SUCCESS: The scheduled task \"Quillstream Auto Start\" has successfully been created.");
    ASSERT_EQ(tool->calls().size(), 1u);
    EXPECT_EQ(
        tool->calls()[0],
        (std::vector<std::string>{"C:\\Windows\\System32\\schtasks.exe", "/Create", "/TN",
                                  "Quillstream Auto Start", "/XML", definition().string(), "/F"}));
    EXPECT_FALSE(std::filesystem::exists(definition()));

    StartupTaskRegistrar second(deps(tool, exe_b));
    EXPECT_TRUE(second.register_windows_startup_task().succeeded);
    const auto tasks = tool->tasks();
    ASSERT_EQ(tasks.size(), 1u);
    StartupTaskDefinition expected{"kim", exe_b, (dir.path() / "new & <improved>").string()};
    EXPECT_EQ(tasks.at("Quillstream Auto Start"), utf16le_with_bom(startup_task_xml(expected)));
    EXPECT_FALSE(std::filesystem::exists(definition()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data")) << "nothing left behind";
}

TEST_F(StartupTaskRegistrarTest, FailuresCarryTheToolsWordsAndNeverLeaveTheFile)
{
    ToolRun timed_out;
    timed_out.started = true;
    timed_out.timed_out = true;
    timed_out.error = "timed out after 15 s";
    ToolRun not_started;
    not_started.error = "CreateProcessW failed (error 2)";
    const struct {
        const char* name;
        ToolRun answer;
        std::string detail;
    } cases[] = {
        {"denied", exited(1, "ERROR: Access is denied.\r\n"), "ERROR: Access is denied."},
        {"hangs", timed_out, "timed out after 15 s"},
        {"missing tool", not_started, "CreateProcessW failed (error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = std::make_shared<ScriptedTool>();
        tool->answers.push_back(c.answer);
        StartupTaskRegistrar registrar(deps(tool));
        const auto result = registrar.register_windows_startup_task();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.detail, c.detail);
        ASSERT_EQ(tool->definition_present.size(), 1u);
        EXPECT_TRUE(tool->definition_present[0]) << "the file exists while schtasks reads it";
        EXPECT_FALSE(std::filesystem::exists(definition()));
    }
}

TEST_F(StartupTaskRegistrarTest, DefinitionsLeftByAnEndedRunAreRemoved)
{
    // A run that ended while registering (process 17, 9999) left its definition; ours (4242)
    // may be in use; files that only look alike belong to someone else.
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    const char* stale[] = {".startup-task-17.xml", ".startup-task-9999.xml"};
    const char* kept[] = {".startup-task-4242.xml",   ".startup-task-.xml",
                          ".startup-task-12a.xml",    "startup-task-17.xml",
                          ".startup-task-17.xml.bak", "macros.json"};
    for (const char* name : stale) {
        write_bytes(data / name, "<Task/>");
    }
    for (const char* name : kept) {
        write_bytes(data / name, "keep");
    }
    auto removed = remove_stale_startup_task_files(data, 4242);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::filesystem::path>{data / stale[0], data / stale[1]}));
    for (const char* name : kept) {
        EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
    }
    EXPECT_TRUE(remove_stale_startup_task_files(dir.path() / "missing", 1).empty());

    // Registering clears them as well, and still leaves no file of its own.
    write_bytes(data / stale[0], "<Task/>");
    auto tool = std::make_shared<RecordingTaskSchedulerTool>();
    StartupTaskRegistrar registrar(deps(tool));
    EXPECT_TRUE(registrar.register_windows_startup_task().succeeded);
    EXPECT_FALSE(std::filesystem::exists(data / stale[0]));
    EXPECT_FALSE(std::filesystem::exists(definition()));
}

TEST_F(StartupTaskRegistrarTest, WithoutAUserNothingIsRun)
{
    auto tool = std::make_shared<ScriptedTool>();
    auto d = deps(tool);
    d.env = env_of({{"USERDOMAIN", "OFFICE"}});
    StartupTaskRegistrar registrar(std::move(d));
    const auto result = registrar.register_windows_startup_task();
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.detail, "current Windows user is unavailable");
    EXPECT_TRUE(tool->calls.empty());
}

TEST_F(StartupTaskRegistrarTest, UnregisteringAMissingTaskSucceeds)
{
    const std::string delete_failed = "ERROR: The system cannot find the file specified.";
    const struct {
        const char* name;
        std::vector<ToolRun> answers;
        bool succeeded;
        std::string detail;
        std::size_t calls;
    } cases[] = {
        {"deleted", {exited(0, "SUCCESS: deleted.\r\n")}, true, "SUCCESS: deleted.", 1},
        {"was not there",
         {exited(1, delete_failed), exited(1, delete_failed)},
         true,
         "already_missing",
         2},
        {"there but not deletable",
         {exited(1, "ERROR: Access is denied."), exited(0, "Ready")},
         false,
         "ERROR: Access is denied.",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = std::make_shared<ScriptedTool>();
        tool->answers.assign(c.answers.begin(), c.answers.end());
        StartupTaskRegistrar registrar(deps(tool));
        const auto result = registrar.unregister_windows_startup_task();
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.detail, c.detail);
        ASSERT_EQ(tool->calls.size(), c.calls);
        EXPECT_EQ(tool->calls[0],
                  (std::vector<std::string>{"C:\\Windows\\System32\\schtasks.exe", "/Delete", "/TN",
                                            "Quillstream Auto Start", "/F"}));
        if (c.calls > 1) {
            EXPECT_EQ(tool->calls[1],
                      (std::vector<std::string>{"C:\\Windows\\System32\\schtasks.exe", "/Query",
                                                "/TN", "Quillstream Auto Start"}));
        }
    }

    // And against the stand-in: register, delete, delete again.
    auto recorder = std::make_shared<RecordingTaskSchedulerTool>(dir.path() / "record");
    StartupTaskRegistrar registrar(deps(recorder));
    ASSERT_TRUE(registrar.register_windows_startup_task().succeeded);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "record" / "Quillstream_Auto_Start.xml"));
    EXPECT_TRUE(registrar.unregister_windows_startup_task().succeeded);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "record" / "Quillstream_Auto_Start.xml"));
    const auto again = registrar.unregister_windows_startup_task();
    EXPECT_TRUE(again.succeeded);
    EXPECT_EQ(again.detail, "already_missing");
    EXPECT_TRUE(recorder->tasks().empty());
}

} // namespace
