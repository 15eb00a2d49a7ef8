#pragma once

#include <string>
#include <string_view>

namespace qs::platform::win32 {

// UTF-8 <-> UTF-16 for the wide Win32 calls; invalid input converts to an empty string.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace qs::platform::win32
