#include "platform/code_page.h"

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

namespace qs::platform {

unsigned system_ansi_code_page()
{
    return 65001;
}

std::optional<std::string> encode_for_code_page(std::string_view utf8, unsigned code_page)
{
    // iconv knows the Windows code pages as "CP<number>"; without "//TRANSLIT" it refuses a
    // character it cannot write exactly.
    const std::string target = code_page == 65001 ? "UTF-8" : "CP" + std::to_string(code_page);
    iconv_t cd = ::iconv_open(target.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    bool ok = true;
    while (true) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        // The final call with no input flushes any shift state.
        const std::size_t rc = in_left > 0 ? ::iconv(cd, &in, &in_left, &dst, &dst_left)
                                           : ::iconv(cd, nullptr, nullptr, &dst, &dst_left);
        out.append(buffer.data(), buffer.size() - dst_left);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            ok = false;
            break;
        }
        if (rc > 0) {
            // Some iconv builds count irreversible conversions instead of failing.
            ok = false;
            break;
        }
        if (in_left == 0 && dst_left == buffer.size()) {
            break;
        }
    }
    ::iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

} // namespace qs::platform
