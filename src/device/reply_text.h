#pragma once

#include <string>
#include <string_view>

namespace qs::device {

// A board reply as the protocol compares it: UTF-8 with undecodable bytes dropped, surrounding
// white space (and the "\r" of CRLF firmware) trimmed.
std::string clean_reply_line(std::string_view raw);

// UTF-8 text with every byte that does not belong to a well-formed sequence dropped.
std::string drop_invalid_utf8(std::string_view raw);

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

std::string trim_blanks(std::string_view text);

} // namespace qs::device
