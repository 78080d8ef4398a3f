#pragma once
// The optional span-level second chance for tracklets that contradiction splitting left out of
// every span: one verified merge into a span whose fit reaches them within max_extrapolation.
#include <cstdint>
#include <expected>
#include <string>

#include "time/time_span.hpp"

namespace tarvelo::estimation {

struct UCTLeftoverRecovery {
    time::TimeSpan max_extrapolation;
    double gate_chi2 = 25.0;
    std::uint64_t max_pairs = 8;

    // The first failing check in field order: extrapolation finite and non-negative in seconds,
    // gate finite and positive, at least one pair.
    [[nodiscard]] static std::expected<UCTLeftoverRecovery, std::string> make(time::TimeSpan max_extrapolation,
                                                                            double gate_chi2,
                                                                            std::uint64_t max_pairs);

    // Durations compare by days and nanoseconds, floats by value (a NaN never equal).
    bool operator==(const UCTLeftoverRecovery&) const = default;
};

}  // namespace tarvelo::estimation
