#pragma once

#include <string>
#include <string_view>

namespace qs::device {

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64_encode(std::string_view bytes);

// Lenient decoding as the board's stored payload needs it: characters outside the alphabet
// (line breaks, blanks, stray bytes) are dropped, and decoding stops at the first "=". Answers
// false with a reason when what is left cannot be Base64 (a lone trailing character).
bool base64_decode(std::string_view text, std::string& out, std::string* error = nullptr);

} // namespace qs::device
