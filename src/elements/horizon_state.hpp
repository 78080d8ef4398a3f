#pragma once
// A target in the observer's local horizon: azimuth (clockwise from north), elevation,
// range and their rates, with the observer's state.
#include <expected>
#include <optional>

#include "elements/cartesian_state.hpp"
#include "elements/error.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::elements {

struct HorizonElements {
    double azimuth = 0.0;    // rad in [0, 2 pi), clockwise from north
    double elevation = 0.0;  // rad
    std::optional<double> range;           // km
    std::optional<double> range_rate;      // km/s
    std::optional<double> azimuth_rate;    // rad/s
    std::optional<double> elevation_rate;  // rad/s
};

// Invariant: `epoch` equals the observer state's epoch field by field.
struct HorizonState {
    time::ModifiedJulianDate epoch;
    HorizonElements elements;
    CartesianState origin_state;  // ITRF when produced by the conversions below

    // Builds a state from caller input, refusing an epoch that differs from the observer's.
    [[nodiscard]] static std::expected<HorizonState, ElementsError> make(const time::ModifiedJulianDate& epoch,
                                                                         const HorizonElements& elements,
                                                                         const CartesianState& origin_state);

    // The topocentric angles turned into the observer's WGS-84 east/north/up axes (through
    // ITRF); rates only when range rate and both angle rates are given.
    [[nodiscard]] static std::expected<HorizonState, ElementsError> from_topocentric_state(
        const TopocentricState& topocentric);

    // The same observation with the observer state converted into ITRF.
    [[nodiscard]] std::expected<HorizonState, ElementsError> with_origin_in_itrf() const;

    // The target seen from the observer in the observer's east/north/up axes (both taken to
    // ITRF); rates when both states carry a velocity. The epochs must be identical.
    [[nodiscard]] static std::expected<HorizonState, ElementsError> from_cartesian(const CartesianState& observer,
                                                                                   const CartesianState& target);

    // The line of sight as right ascension in [0, 2 pi) and declination in `frame`, with
    // the observer converted there; angle rates when the horizon rates and the observer's
    // velocity allow. The observer state must be in ITRF.
    [[nodiscard]] std::expected<TopocentricState, ElementsError> to_topocentric(frames::ReferenceFrame frame) const;

    // The target seen from the origin at `epoch` (the origin's epoch); both states are
    // taken into TEME first.
    [[nodiscard]] static std::expected<HorizonState, ElementsError> from_states(const CartesianState& target,
                                                                                const CartesianState& origin,
                                                                                const time::ModifiedJulianDate& epoch);
};

struct HorizonRates {
    double range_rate = 0.0;                // km/s
    std::optional<double> azimuth_rate;     // rad/s, absent near the zenith
    std::optional<double> elevation_rate;   // rad/s, absent near the zenith
};

// Rates of a local relative position (east, north, up) and velocity.
[[nodiscard]] HorizonRates horizon_rates(double east, double north, double up, double east_rate, double north_rate,
                                         double up_rate);

}  // namespace tarvelo::elements
