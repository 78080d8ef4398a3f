#pragma once
// The XP state at the epoch of an element set of ephemeris type 4: the 13-value
// integration state, the derivative context and the seed of the accumulation rows.
#include <expected>

#include "elements/tle.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/xp/core.hpp"
#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation::xp {

struct XpConstruction {
    XpIntegState state{};
    XpDerivContext context;
    Kep kep{};
    LsData ls{};
    ContributionVector rp{};
    ContributionVector drag{};
    // The epoch's accumulation row: the state, zero accumulated blocks, and the
    // radiation-pressure (20..26) and drag (34..40) contribution vectors as rates.
    XpRow seed{};
};

// InvalidXPState "failed to initialize" on any failure.
[[nodiscard]] std::expected<XpConstruction, PropagationError> xp_construct(const elements::TLE& tle);

}  // namespace tarvelo::propagation::xp
