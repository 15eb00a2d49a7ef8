#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::platform {

// The code page Windows uses for 8-bit text such as command scripts (GetACP: 949 on a Korean
// system, 1252 on a Western one). Systems without one answer 65001, UTF-8.
unsigned system_ansi_code_page();

// UTF-8 text in a Windows code page (65001, 1252, 949, ...). Nothing when `utf8` is not valid
// UTF-8, when the code page is unknown, or when a character has no exact form in it: a
// look-alike substitute would silently turn one path into another.
std::optional<std::string> encode_for_code_page(std::string_view utf8, unsigned code_page);

} // namespace qs::platform
