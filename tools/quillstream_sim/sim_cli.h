#pragma once

#include "harness/sim_runner.h"

#include <ostream>
#include <string>
#include <vector>

namespace qs::simtool {

// The quillstream-sim command line; answers the exit code (0 ran, 2 bad arguments or files).
int run_sim_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qs::simtool
