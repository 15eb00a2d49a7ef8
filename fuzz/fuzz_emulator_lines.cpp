// The board emulator's input: the bytes go through the line cutter and every line to the
// firmware, which runs on a stepped clock until it is idle (or for a bounded number of steps,
// since a repeat loop or a jiggle never ends by itself), then powers off. Powering off must
// leave nothing held.

#include "board_emulator/board_emulator.h"
#include "board_emulator/board_executor.h"
#include "board_emulator/config_store.h"
#include "board_emulator/line_splitter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qs::emu;
    EmulatorOptions options;
    options.store_capacity = 4096;
    ConfigStore store({}, options.store_capacity);
    (void)store.load();
    BoardExecutor board(options, store);
    LineSplitter splitter(options.max_line_length);
    std::vector<LineSplitter::Piece> pieces;
    splitter.feed(reinterpret_cast<const char*>(data), size, pieces);
    for (auto& piece : pieces) {
        if (!piece.overlong) {
            board.push_line(std::move(piece.line));
        }
    }

    // Keys and buttons held, from the reports the board sent.
    std::map<std::string, int> held;
    const auto account = [&](const ExecutorOutput& out) {
        for (const auto& e : out.hid) {
            if (e.kind == HidEvent::Kind::Key) {
                held["k" + e.key] = e.down ? 1 : 0;
            } else if (e.kind == HidEvent::Kind::Button) {
                held[std::string("b") + e.button] = e.down ? 1 : 0;
            }
        }
        if (out.hid_before_log.size() != out.log.size()) {
            __builtin_trap();
        }
    };
    double now = 0.0;
    for (int step = 0; step < 5000; ++step) {
        ExecutorOutput out;
        const double due = board.run(now, out);
        account(out);
        if (due == BoardExecutor::kIdle) {
            break;
        }
        now = std::max(now + 0.0005, due);
    }
    ExecutorOutput out;
    board.power_off(now, out);
    account(out);
    for (const auto& [what, down] : held) {
        if (down != 0) {
            __builtin_trap(); // powered off with something still pressed
        }
    }
    return 0;
}
