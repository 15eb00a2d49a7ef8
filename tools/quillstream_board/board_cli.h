#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace qs::tools {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Runs one quillstream-board command (arguments without the program name). Messages go to `out`
// and `err`; `interrupted` turns true when the user asks to stop (Ctrl+C) and makes a playing
// macro stop and release what it holds.
int run_board_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::atomic<bool>& interrupted);

} // namespace qs::tools
