// The dry run's script of physical input, as quillstream-sim reads it from a file or stdin.

#include "harness/sim_script.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<qs::simtool::SimStep> steps;
    std::string error;
    if (!qs::simtool::parse_sim_script(text, steps, &error)) {
        if (error.empty()) {
            __builtin_trap(); // a refused script must say why
        }
        return 0;
    }
    for (const auto& step : steps) {
        const bool timed = step.kind == qs::simtool::SimStep::Kind::wait ||
                           step.kind == qs::simtool::SimStep::Kind::slow;
        if (timed && step.ms < 0) {
            __builtin_trap(); // time never runs backwards
        }
    }
    return 0;
}
