/*
 * Assembles the bundle around one Cartesian state, so its epoch, frame and osculating elements all
 * describe that single state. The two fitted element sets come from the caller's callback. The
 * drag and radiation-pressure coefficients are taken from the satellite unchanged.
 */
#include "bodies/satellite/advanced_state_bundle.hpp"

#include "elements/keplerian_elements.hpp"
#include "propagation/tle_state.hpp"

namespace tarvelo::bodies {

std::expected<elements::AdvancedStateBundle, std::string> advanced_state_bundle(const Satellite& satellite,
                                                                                const ElementSetFit& fit) {
    elements::CartesianState state;
    if (satellite.cartesian_state) {
        state = *satellite.cartesian_state;
    } else if (satellite.tle) {
        // The element set is evaluated at its own epoch, so the bundle's epoch is the set's epoch
        // and not any requested time.
        auto at_epoch = propagation::tle_cartesian_state(*satellite.tle);
        if (!at_epoch) return std::unexpected(at_epoch.error().message());
        state = std::move(*at_epoch);
    } else {
        return std::unexpected(std::string("satellite has no state to build advanced state bundle from"));
    }
    const auto kepler = elements::KeplerianElements::from_cartesian(state, elements::EGM96_EARTH_MU);
    if (!kepler) return std::unexpected(kepler.error().message());
    // The fit runs only after the conversion has succeeded, so a state that cannot be converted
    // never starts the fitting work.
    auto kozai = fit(satellite, elements::KeplerianType::MeanKozaiGP);
    if (!kozai) return std::unexpected(std::move(kozai.error()));
    auto brouwer = fit(satellite, elements::KeplerianType::MeanBrouwerXP);
    if (!brouwer) return std::unexpected(std::move(brouwer.error()));
    return elements::AdvancedStateBundle{
        .cartesian_state = state,
        .mean_kozai_gp = std::move(*kozai),
        .mean_brouwer_xp = std::move(*brouwer),
        .osculating_keplerian = {state.epoch, *kepler, elements::EGM96_EARTH_MU, elements::KeplerianType::Osculating},
        .epoch = state.epoch,
        .drag_coefficient = satellite.drag_coefficient,
        .srp_coefficient = satellite.srp_coefficient,
        .reference_frame = state.reference_frame,
    };
}

}  // namespace tarvelo::bodies
