#pragma once
// The field-hash convention of the hashable targeting values: SipHash-1-3 with the zero key over
// little-endian words (counts, codes, float bit patterns with -0.0 as 0.0), single-byte booleans
// and texts closed by 0xFF; -1 becomes -2.
#include <Python.h>

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bindings/time/python_hash.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::py {

class FieldHash {
public:
    FieldHash& word(std::uint64_t w) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        return *this;
    }
    FieldHash& number(double x) { return word(std::bit_cast<std::uint64_t>(x == 0.0 ? 0.0 : x)); }
    FieldHash& byte(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    FieldHash& text(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0xFF);
        return *this;
    }
    // Days and nanoseconds; the time system does not enter.
    FieldHash& epoch(const time::ModifiedJulianDate& e) {
        return word(static_cast<std::uint64_t>(e.days)).word(static_cast<std::uint64_t>(e.nanoseconds));
    }
    [[nodiscard]] Py_hash_t finish() const {
        const Py_hash_t out = siphash13_zero_key(bytes_.data(), bytes_.size());
        return out == -1 ? Py_hash_t{-2} : out;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvelo::py
