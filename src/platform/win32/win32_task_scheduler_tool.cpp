#include "platform/task_scheduler_tool.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

namespace qs::platform {

namespace {

std::string last_error_text(const char* what)
{
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// The tool's output is text in the system's code page; bytes that do not decode become U+FFFD
// (MultiByteToWideChar without MB_ERR_INVALID_CHARS replaces them).
std::string decode_output(const std::string& bytes)
{
    if (bytes.empty()) {
        return {};
    }
    int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return win32::narrow(wide);
}

class HandleGuard {
public:
    HandleGuard() = default;
    explicit HandleGuard(HANDLE h) : h_(h) {}
    ~HandleGuard() { reset(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset()
    {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

class Win32TaskSchedulerTool final : public TaskSchedulerTool {
public:
    ToolRun run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override
    {
        ToolRun result;
        if (argv.empty()) {
            result.error = "no program to run";
            return result;
        }
        SECURITY_ATTRIBUTES inherit{};
        inherit.nLength = sizeof(inherit);
        inherit.bInheritHandle = TRUE;

        // The output pipe: the child writes both of its output streams into one end.
        HandleGuard read_end;
        HandleGuard write_end;
        if (!CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) {
            result.error = last_error_text("CreatePipe");
            return result;
        }
        SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
        // No input: the child reads the null device.
        HandleGuard null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, 0, nullptr));
        if (null_input.get() == INVALID_HANDLE_VALUE) {
            result.error = last_error_text("CreateFileW(NUL)");
            return result;
        }

        // Only these two handles go to the child, not whatever else this process holds open
        // as inheritable at the moment.
        HANDLE inherited[2] = {null_input.get(), write_end.get()};
        SIZE_T attr_size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
        std::string attr_buffer(attr_size, '\0');
        auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
        if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
            result.error = last_error_text("InitializeProcThreadAttributeList");
            return result;
        }
        struct AttrGuard {
            LPPROC_THREAD_ATTRIBUTE_LIST list;
            ~AttrGuard() { DeleteProcThreadAttributeList(list); }
        } attr_guard{attrs};
        if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                       sizeof(inherited), nullptr, nullptr)) {
            result.error = last_error_text("UpdateProcThreadAttribute");
            return result;
        }

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = null_input.get();
        startup.StartupInfo.hStdOutput = write_end.get();
        startup.StartupInfo.hStdError = write_end.get();
        startup.lpAttributeList = attrs;

        // The program is named by its full path and the arguments travel as one command line
        // quoted for the C runtime's parser; no shell sees either.
        const std::wstring program = win32::widen(argv.front());
        std::wstring command_line = win32::widen(windows_command_line(argv));
        command_line.push_back(L'\0');
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                EXTENDED_STARTUPINFO_PRESENT,
                            nullptr, nullptr, &startup.StartupInfo, &process)) {
            result.error = last_error_text("CreateProcessW");
            return result;
        }
        HandleGuard process_handle(process.hProcess);
        HandleGuard thread_handle(process.hThread);
        result.started = true;
        // The child holds its own copy now; ours must go, or the pipe never reports its end.
        write_end.reset();

        // Output is drained while waiting, so a child that writes more than the pipe holds
        // never blocks; nothing here can wait longer than the time limit plus the kill.
        std::string bytes;
        const auto drain = [&bytes, pipe = read_end.get()] {
            DWORD available = 0;
            while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                char buffer[4096];
                DWORD got = 0;
                const DWORD want = available < sizeof buffer ? available : sizeof buffer;
                if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) {
                    break;
                }
                bytes.append(buffer, got);
            }
        };
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
        DWORD wait = WAIT_TIMEOUT;
        for (;;) {
            drain();
            wait = WaitForSingleObject(process_handle.get(), 20);
            if (wait != WAIT_TIMEOUT || GetTickCount64() >= deadline) {
                break;
            }
        }
        drain();
        if (wait != WAIT_OBJECT_0) {
            TerminateProcess(process_handle.get(), 1);
            WaitForSingleObject(process_handle.get(), 5000);
            result.timed_out = wait == WAIT_TIMEOUT;
            result.error = result.timed_out
                               ? "timed out after " + std::to_string(timeout.count() / 1000) + " s"
                               : last_error_text("WaitForSingleObject");
        }
        DWORD code = 0;
        if (result.error.empty() && GetExitCodeProcess(process_handle.get(), &code)) {
            result.exit_code = static_cast<int>(code);
        }
        result.output = decode_output(bytes);
        return result;
    }
};

} // namespace

std::unique_ptr<TaskSchedulerTool> make_native_task_scheduler_tool()
{
    return std::make_unique<Win32TaskSchedulerTool>();
}

} // namespace qs::platform
