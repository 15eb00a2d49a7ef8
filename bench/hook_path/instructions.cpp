// The keyboard hook's decision pass in instructions, for callgrind: an ordinary key (its press and
// its release) and the press of a "once" trigger, on the same rig as bench_hook_path. Only the
// passes themselves are collected (the program starts with collection off), on the hook's own
// thread, so the counts repeat from run to run where times do not.
//
// usage: bench_hook_path_instructions ordinary|once PASSES
// run as scripts/callgrind_hook_path.sh does: valgrind --tool=callgrind --collect-atstart=no
// --separate-threads=yes; without valgrind it only runs the passes.
#include "hook_path_rig.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QS_COLLECT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define QS_COLLECT_TOGGLE()                                                                        \
    do {                                                                                           \
    } while (false)
#endif

#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

using qs::bench::Rig;

constexpr int VK_A = 'A';
constexpr int VK_F5 = 0x74;

void ordinary_pass(Rig& rig, bool collect)
{
    auto& echo = rig.controller->echo();
    for (const bool down : {true, false}) {
        if (collect) {
            QS_COLLECT_TOGGLE();
        }
        rig.key(VK_A, down);
        if (collect) {
            QS_COLLECT_TOGGLE();
        }
    }
    // The board's echo would take these announcements; here they are taken so the store keeps
    // its size over the run.
    echo._consume_keyboard_output_ignore("a", true);
    echo._consume_keyboard_output_ignore("a", false);
}

void once_pass(Rig& rig, bool collect)
{
    if (collect) {
        QS_COLLECT_TOGGLE();
    }
    rig.key(VK_F5, true);
    if (collect) {
        QS_COLLECT_TOGGLE();
    }
    rig.key(VK_F5, false);
    // One run at a time, as a user's presses come.
    while (rig.controller->macro_trigger_runtime_active("f5")) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

int main(int argc, char** argv)
{
    int passes = 0;
    const std::string_view kind = argc == 3 ? argv[1] : "";
    if (argc == 3) {
        const std::string_view count = argv[2];
        std::from_chars(count.data(), count.data() + count.size(), passes);
    }
    if ((kind != "ordinary" && kind != "once") || passes < 1) {
        std::fprintf(stderr, "usage: bench_hook_path_instructions ordinary|once PASSES\n");
        return 2;
    }
    Rig rig;
    const auto pass = kind == "once" ? once_pass : ordinary_pass;
    // Warm: the first passes build what later ones reuse.
    for (int i = 0; i < 20; ++i) {
        pass(rig, false);
    }
    for (int i = 0; i < passes; ++i) {
        pass(rig, true);
    }
    // An ordinary key's pass is its press and its release: two hook calls.
    std::printf("hook calls %d\n", kind == "once" ? passes : 2 * passes);
    return 0;
}
