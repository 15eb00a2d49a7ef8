/*
 * Runs the simulator on the arguments; a std::exception that escapes it becomes a message and exit
 * code 2.
 */
#include "quillstream_sim/sim_cli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return qs::simtool::run_sim_cli(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "quillstream-sim: " << e.what() << "\n";
        return 2;
    }
}
