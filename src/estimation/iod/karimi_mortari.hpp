#pragma once
// Karimi-Mortari: mixed angles and slant ranges; Herrick-Gibbs (within its small-angle bound) when
// every range is measured, else a range-projection iteration from a Gauss seed that holds the
// measured ranges fixed, finished by Newton on the lines of sight. Either way the state must
// reproduce the three sightings.
// References: Karimi & Mortari, Initial orbit determination using multiple observations,
// Celest. Mech. Dyn. Astr. 109 (2011) 167-180.
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct KarimiMortariIOD {
    std::array<AnglesOnlyObservation, 3> observations;
    std::array<std::optional<double>, 3> ranges;  // measured slant ranges [km], absent for angles only
    double mu = 0.0;

    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const;
};

}  // namespace tarvelo::estimation
