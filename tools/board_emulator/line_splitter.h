#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qs::emu {

// Cuts the incoming byte stream into lines. A line ends at '\n' or '\r' (a terminal sends "\r",
// the application "\n"; the empty line between "\r\n" is dropped). A line longer than the bound
// is never kept whole: the board's buffer is finite, so the rest of it is skipped up to the next
// end of line and the line is reported as over-long with its first bytes, for the log.
class LineSplitter {
public:
    struct Piece {
        std::string line; // the line, or the first bytes of an over-long one
        bool overlong = false;
        std::size_t length = 0; // full length in bytes, also of an over-long line
    };

    explicit LineSplitter(std::size_t max_line_length);

    void feed(const char* data, std::size_t size, std::vector<Piece>& out);
    // Forgets a half-received line (the port went away).
    void reset();

private:
    static constexpr std::size_t kKeptPrefix = 48;

    std::size_t max_;
    std::string current_;
    bool discarding_ = false;
    std::size_t discarded_length_ = 0;
};

} // namespace qs::emu
