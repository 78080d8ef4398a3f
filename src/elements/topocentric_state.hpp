#pragma once
// A target seen from an observer: right ascension, declination, range and their rates in
// one reference frame, with the observer's state.
#include <expected>
#include <optional>

#include "elements/cartesian_state.hpp"
#include "elements/error.hpp"

namespace tarvelo::elements {

struct TopocentricElements {
    std::optional<double> range;                 // km
    std::optional<double> range_rate;            // km/s
    std::optional<double> right_ascension;       // rad
    std::optional<double> declination;           // rad
    std::optional<double> right_ascension_rate;  // rad/s
    std::optional<double> declination_rate;      // rad/s

    // The unit line of sight of the two angles; nothing when either is absent.
    [[nodiscard]] std::optional<CartesianVector> observed_direction() const;
};

// Invariant: `epoch` equals the observer state's epoch field by field.
struct TopocentricState {
    time::ModifiedJulianDate epoch;
    TopocentricElements elements;
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;
    CartesianState origin_state;

    // Builds a state from caller input, refusing an epoch that differs from the observer's.
    [[nodiscard]] static std::expected<TopocentricState, ElementsError> make(const time::ModifiedJulianDate& epoch,
                                                                             const TopocentricElements& elements,
                                                                             frames::ReferenceFrame reference_frame,
                                                                             const CartesianState& origin_state);

    // The same observation with the observer state converted into `reference_frame` (the
    // angles are taken as already expressed there); fails with the transformation's text.
    [[nodiscard]] std::expected<TopocentricState, ElementsError> with_origin_in_frame() const;

    // The angles (and range) re-expressed in `target` through the frame transform of the
    // observer and of the observed point; the rates are carried over unchanged.
    [[nodiscard]] std::expected<TopocentricState, ElementsError> to_frame(frames::ReferenceFrame target) const;
};

struct TopocentricRates {
    double range_rate = 0.0;                     // km/s
    std::optional<double> right_ascension_rate;  // rad/s, absent near the poles of the frame
    std::optional<double> declination_rate;      // rad/s
};

// Rates of a relative position `line` (km) and relative velocity (km/s).
[[nodiscard]] TopocentricRates topocentric_rates(const CartesianVector& line, const CartesianVector& velocity);

}  // namespace tarvelo::elements
