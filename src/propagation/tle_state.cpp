/*
 * Turns an element set into a TEME Cartesian state at its own epoch, choosing the theory from its
 * declared Keplerian type. Each failure comes back as a PropagationError.
 */
#include "propagation/tle_state.hpp"

#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace tarvelo::propagation {

std::expected<elements::CartesianState, PropagationError> tle_cartesian_state(const elements::TLE& tle) {
    // PPT3 and osculating sets have their own branches; every other type, including any added
    // later, falls to SGP4.
    switch (tle.keplerian_type) {
        case elements::KeplerianType::MeanKozaiPPT3: {
            auto ppt3 = PPT3::create(tle);
            if (!ppt3) return std::unexpected(std::move(ppt3.error()));
            return ppt3->get_state_at_epoch(tle.epoch);
        }
        case elements::KeplerianType::Osculating: {
            // An osculating set already holds classical elements, so the state comes straight from
            // the Kepler conversion with no propagator.
            const elements::KeplerianElements kepler{tle.semi_major_axis,      tle.eccentricity, tle.inclination,
                                                     tle.raan, tle.argument_of_perigee, tle.mean_anomaly};
            auto state = kepler.to_cartesian(tle.epoch, frames::ReferenceFrame::TEME, elements::EGM96_EARTH_MU);
            // The conversion's own error is rewrapped through invalid_sgp4_state, which carries
            // its display text.
            if (!state) return std::unexpected(PropagationError::invalid_sgp4_state(state.error().message()));
            return *state;
        }
        default: {
            auto sgp4 = SGP4::create(tle);
            if (!sgp4) return std::unexpected(std::move(sgp4.error()));
            return sgp4->get_state_at_epoch(tle.epoch);
        }
    }
}

}  // namespace tarvelo::propagation
