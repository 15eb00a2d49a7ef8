#include "board_emulator/line_splitter.h"

namespace qs::emu {

LineSplitter::LineSplitter(std::size_t max_line_length)
    : max_(max_line_length == 0 ? 1 : max_line_length)
{}

void LineSplitter::feed(const char* data, std::size_t size, std::vector<Piece>& out)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            if (discarding_) {
                out.push_back(Piece{current_, true, discarded_length_});
            } else if (!current_.empty()) {
                out.push_back(Piece{current_, false, current_.size()});
            }
            current_.clear();
            discarding_ = false;
            discarded_length_ = 0;
            continue;
        }
        if (discarding_) {
            ++discarded_length_;
            continue;
        }
        if (current_.size() >= max_) {
            discarding_ = true;
            discarded_length_ = current_.size() + 1;
            current_.resize(std::min(current_.size(), kKeptPrefix));
            continue;
        }
        current_.push_back(c);
    }
}

void LineSplitter::reset()
{
    current_.clear();
    discarding_ = false;
    discarded_length_ = 0;
}

} // namespace qs::emu
