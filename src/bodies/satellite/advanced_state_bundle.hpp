#pragma once
// The advanced state bundle of a satellite. The element-set fits are batch least-squares work
// that lives above this layer, so the caller passes the fit in.
#include <expected>
#include <functional>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/advanced_state_bundle.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/tle.hpp"

namespace tarvelo::bodies {

// Fits an element set of the given theory to the satellite's states; fails with its text.
using ElementSetFit =
    std::function<std::expected<elements::TLE, std::string>(const Satellite&, elements::KeplerianType)>;

// The stored Cartesian state, else the element set's state at its own epoch; its osculating
// elements (EGM96 mu); a MeanKozaiGP and then a MeanBrouwerXP fit. Fails with "satellite has no
// state to build advanced state bundle from", the propagation or conversion text, or the first
// failing fit's text; never returns a partial bundle.
[[nodiscard]] std::expected<elements::AdvancedStateBundle, std::string> advanced_state_bundle(
    const Satellite& satellite, const ElementSetFit& fit);

}  // namespace tarvelo::bodies
