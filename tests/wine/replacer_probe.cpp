// quillstream-wine-replacer: the update replacer on the real Windows calls (the environment
// block of CreateProcessW, cmd and its copy), run under Wine by
// tests/scripts/update_replacer_wine.sh.
//
//   quillstream-wine-replacer launch OLD-EXE DOWNLOADED-EXE [LINGER-MS]
//       writes apply_update.cmd beside the download and starts it with OLD, NEW and this
//       process's id, as the program does before it quits; prints "launched" or the error.
//       With LINGER-MS it stays that long before it ends (a program that is slow to go).
//   quillstream-wine-replacer
//       the program as the replacer starts it: writes "started.txt" beside itself, holding
//       "new" when its own file ends with the new build's mark, else "old".
#include "platform/detached_process.h"
#include "update/update_replacer.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::string_view NEW_BUILD_MARK = "QS-NEW-BUILD";

std::filesystem::path own_path()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

int mark_start()
{
    const auto self = own_path();
    std::ifstream in(self, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool is_new = bytes.size() >= NEW_BUILD_MARK.size() &&
                        bytes.compare(bytes.size() - NEW_BUILD_MARK.size(), NEW_BUILD_MARK.size(),
                                      NEW_BUILD_MARK) == 0;
    std::ofstream out(self.parent_path() / L"started.txt", std::ios::binary);
    out << (is_new ? "new" : "old");
    return out ? 0 : 1;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(wide, wide + argc);
    LocalFree(wide);
    if (args.size() == 1) {
        return mark_start();
    }
    if ((args.size() != 4 && args.size() != 5) || args[1] != L"launch") {
        std::fputs("usage: quillstream-wine-replacer [launch OLD-EXE DOWNLOADED-EXE [LINGER-MS]]\n",
                   stderr);
        return 2;
    }
    qs::update::ReplacerHost host;
    host.current_exe = std::filesystem::path(args[2]);
    host.pid = GetCurrentProcessId();
    host.command_interpreter = qs::platform::system_command_interpreter();
    host.start = qs::platform::start_detached_process;
    std::string error;
    if (!qs::update::launch_update_replacer(std::filesystem::path(args[3]), error, host)) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    std::puts("launched");
    std::fflush(stdout);
    if (args.size() == 5) {
        Sleep(static_cast<DWORD>(std::wcstoul(args[4].c_str(), nullptr, 10)));
    }
    return 0;
}
