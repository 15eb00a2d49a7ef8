/*
 * Runs the board command line, turning Ctrl+C or a termination signal into a flag the command
 * watches and an escaping exception into EXIT_FAILED.
 */
#include "board_cli.h"

#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int)
{
    // Only sets the flag; the command does the stopping and releasing.
    g_interrupted.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return qs::tools::run_board_cli(args, std::cout, std::cerr, g_interrupted);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "error: unexpected failure\n";
    }
    return qs::tools::EXIT_FAILED;
}
