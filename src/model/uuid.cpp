#include "model/uuid.h"

#include <cstdint>
#include <random>

namespace qs::model {

std::string new_uuid4()
{
    // One generator per thread: ids are made on the GUI thread and on the storage worker.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL; // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;   // RFC 4122 variant

    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    auto put = [&](std::uint64_t value, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) {
            text.push_back(HEX[(value >> (i * 4)) & 0xF]);
        }
    };
    put(high >> 32, 8);
    text.push_back('-');
    put(high >> 16, 4);
    text.push_back('-');
    put(high, 4);
    text.push_back('-');
    put(low >> 48, 4);
    text.push_back('-');
    put(low, 12);
    return text;
}

} // namespace qs::model
