/*
 * Formats trace lists of doubles, and stops the process after writing a failed precondition's
 * message to standard error.
 */
#include "propagation/xp/xp_constants.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace tarvelo::propagation::xp {

std::string trace_list(std::span<const double> values, int decimals) {
    std::string out = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += ',';
        out += decimals < 0 ? fmt::format("{}", values[k]) : fmt::format("{:.{}f}", values[k], decimals);
    }
    out += ']';
    return out;
}

void precondition_failed(std::string_view message) noexcept {
    // The precision argument bounds the write to the view's size, since a string_view need not end
    // in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace tarvelo::propagation::xp
