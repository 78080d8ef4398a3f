#pragma once
// Re-aiming a Lambert leg against truth by a fixed point: fly the impulsive leg through the
// chaser's own force model, displace the aim point by the arrival miss, re-solve Lambert, repeat.
// One truth flight per iteration; no state transition matrix, no finite differences.
//
// Notes: the miss must shrink at every flight. A flight that does not improve means the
// perturbation the corrected leg accumulates no longer matches the one measured, and is
// reported (CorrectorStalled) rather than iterated into; a budget spent while the miss still
// shrinks is IterationLimitReached. Every flight and state query runs on a fresh clone, so the
// caller's satellite is only read.
#include <cstdint>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "propagation/rpo/far_field/lambert_leg.hpp"

namespace tarvelo::propagation {

inline constexpr std::uint64_t DEFAULT_REAIM_ITERATIONS = 6;
inline constexpr double DEFAULT_REAIM_TOLERANCE = 0.001;  // km

struct ReAimedLeg {
    std::vector<double> misses;  // km, after each truth flight, oldest (the uncorrected leg) first
    LambertLeg leg;

    // Re-solves that ran: zero when the uncorrected leg already met the tolerance.
    [[nodiscard]] std::uint64_t iterations() const { return misses.empty() ? 0 : misses.size() - 1; }
    [[nodiscard]] double final_miss() const;

    friend bool operator==(const ReAimedLeg&, const ReAimedLeg&) = default;
};

// Vectors are TEME, the frame of the truth flights; `desired_arrival` in km.
[[nodiscard]] TargetingResult<ReAimedLeg> reaim_leg(const bodies::Satellite& chaser, const LambertLeg& leg,
                                                   const elements::CartesianVector& desired_arrival, double mu,
                                                   std::uint64_t maximum_iterations, double tolerance);

}  // namespace tarvelo::propagation
