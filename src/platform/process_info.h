#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qs::platform {

// Decimal id of this process as the system shows it (GetCurrentProcessId / getpid).
std::uint32_t current_process_id();

// Names the calling thread for debuggers and process viewers. Best effort: names longer than
// the system allows are cut, and failures are ignored.
void set_current_thread_name(const char* name);

// Local wall-clock breakdown of a time_t, thread-safe (unlike std::localtime). False when the
// system cannot convert it.
bool local_time(std::time_t t, std::tm& out);

// An environment variable's value as UTF-8 (Windows names such as a Hangul user name survive);
// empty when it is not set. Off Windows "USERNAME", which only Windows sets, falls back on the
// login name (USER, else the password database), so the stand-ins have an account to name.
std::string environment_variable(const char* name);

} // namespace qs::platform
