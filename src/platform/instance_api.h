#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qs::platform {

// Opaque handle of a named kernel object (a Windows HANDLE, or a backend object elsewhere).
using NativeHandle = void*;
// Opaque top-level window id (an HWND on Windows).
using NativeWindow = void*;

struct NamedObject {
    NativeHandle handle = nullptr;
    bool already_existed = false; // the name was taken before this call (ERROR_ALREADY_EXISTS)
};

// The few kernel objects and window calls that keep one copy of the program per logon and let a
// second start reach the first. Shaped after CreateMutexW / CreateEventW / SetEvent /
// WaitForSingleObject / EnumWindows / PostMessageW.
class InstanceApi {
public:
    virtual ~InstanceApi() = default;

    // An auto-reset event, initially not signalled; created or opened by name.
    virtual NamedObject create_named_event(const std::string& name) = 0;
    // A mutex that is not initially owned; created or opened by name.
    virtual NamedObject create_named_mutex(const std::string& name) = 0;
    virtual bool set_event(NativeHandle event) = 0;
    // Waits without time limit; true when the event was signalled, false on any failure.
    virtual bool wait_event(NativeHandle event) = 0;
    virtual void close_handle(NativeHandle handle) = 0;

    // First top-level window (hidden ones included) whose non-empty title starts with prefix.
    virtual NativeWindow find_window_with_title_prefix(const std::string& prefix) = 0;
    virtual bool post_message(NativeWindow window, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
};

// The backend of the running system. Off Windows the named objects are scoped to the data folder
// (the lock file and socket live there), which is what one copy of the program guards.
std::unique_ptr<InstanceApi> make_native_instance_api(const std::filesystem::path& data_dir);

// Per-monitor DPI awareness, asked for before any window exists. Failures are ignored.
void enable_dpi_awareness();
// Later library loads (the DLLs the program loads itself, Qt's plugins and what they need) look
// only in the program's folder and the system folder, never in the current folder or PATH.
// Failures are ignored.
void restrict_library_search_to_program_folder();
// Explicit AppUserModelID of the process (taskbar grouping). Failures are ignored.
void set_app_user_model_id(const std::string& id);
// Ends the process with `code` once the program has shut down in order (the board released,
// every file written): standard streams are flushed, and on Windows the process is terminated
// without running the libraries' unload code, which under Wine can wait forever on a graphics
// driver thread while an installer waits for the program to end. Elsewhere it returns and the
// caller returns from main.
void end_process_after_shutdown(int code);
// Full path of the running executable; empty when it cannot be found.
std::filesystem::path executable_path();

} // namespace qs::platform
