#pragma once

#include <cmath>
#include <cstdint>

namespace qs::coords {

// Coordinates are rounded to the nearest integer with halves going to the even neighbour, the
// same way everywhere, so that a point captured and replayed maps to the same pixel each time.

// num / den for den > 0, computed exactly in integers.
inline std::int64_t round_ratio_half_even(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    if (r < 0) { // division truncates towards zero; make q the floor and r non-negative
        q -= 1;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q % 2) != 0)) {
        q += 1;
    }
    return q;
}

// For a finite value; callers keep it well inside the range of int64.
inline double round_half_even(double value)
{
    const double floor_value = std::floor(value);
    const double diff = value - floor_value;
    if (diff > 0.5) {
        return floor_value + 1.0;
    }
    if (diff < 0.5) {
        return floor_value;
    }
    return std::fmod(floor_value, 2.0) == 0.0 ? floor_value : floor_value + 1.0;
}

} // namespace qs::coords
