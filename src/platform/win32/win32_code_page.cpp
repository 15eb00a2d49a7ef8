#include "platform/code_page.h"

#include <string>
#include <windows.h>

namespace qs::platform {

unsigned system_ansi_code_page()
{
    return GetACP();
}

std::optional<std::string> encode_for_code_page(std::string_view utf8, unsigned code_page)
{
    if (utf8.empty()) {
        return std::string();
    }
    const int in_size = static_cast<int>(utf8.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, nullptr, 0);
    if (wide_size <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, wide.data(),
                        wide_size);
    if (code_page == CP_UTF8) {
        return std::string(utf8);
    }
    // No best-fit look-alikes, and ask whether any character fell back to the default one.
    BOOL used_default = FALSE;
    const int out_size = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                                             wide_size, nullptr, 0, nullptr, &used_default);
    if (out_size <= 0 || used_default) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, out.data(),
                        out_size, nullptr, &used_default);
    if (used_default) {
        return std::nullopt;
    }
    return out;
}

} // namespace qs::platform
