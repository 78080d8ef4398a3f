/*
 * Builds test inputs stamped with one fixed UTC epoch: state() makes a CartesianState at EPOCH,
 * elements_with() fills chosen topocentric channels with fixed values, and observation() wraps an
 * observer state and elements into an Observation. The observation's topocentric state takes the
 * observer's epoch and frame.
 */
#pragma once
// Observations and states shared by the sensor tests.
#include <optional>

#include "bodies/sensor/observation.hpp"
#include "elements/cartesian_state.hpp"

namespace sensor_test {

using tarvelo::bodies::Observation;
using tarvelo::bodies::Sensor;
using tarvelo::elements::CartesianState;
using tarvelo::elements::CartesianVector;
using tarvelo::elements::TopocentricElements;
using tarvelo::elements::TopocentricState;
using tarvelo::frames::ReferenceFrame;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;

// Day 57750 plus 43200e9 ns is noon, half of an 86400 s day, printed as 2016-12-28T12:00:00 in the
// residual errors.
inline const ModifiedJulianDate EPOCH{57750, 43'200'000'000'000, TimeSystem::UTC};  // inside the fixture tables

// Every state shares EPOCH, so a test needing another epoch overwrites it afterwards; the fourth
// member is left empty.
inline CartesianState state(CartesianVector r, std::optional<CartesianVector> v,
                            ReferenceFrame frame = ReferenceFrame::TEME) {
    return {EPOCH, r, v, std::nullopt, frame};
}

// Every channel flag set gives that channel an arbitrary measured value; only presence matters
// to the model.
struct Channels {
    bool ra = false, dec = false, range = false, range_rate = false, ra_rate = false, dec_rate = false;
};

// weighted_measurements expects exactly 0.3, 0.2, 1000, 0.1, 1e-3 and -1e-3, and the residual
// tests read 1000 km as the measured range.
inline TopocentricElements elements_with(const Channels& c) {
    TopocentricElements e;
    if (c.ra) e.right_ascension = 0.3;
    if (c.dec) e.declination = 0.2;
    if (c.range) e.range = 1000.0;
    if (c.range_rate) e.range_rate = 0.1;
    if (c.ra_rate) e.right_ascension_rate = 1e-3;
    if (c.dec_rate) e.declination_rate = -1e-3;
    return e;
}

// The observer state doubles as the topocentric origin, so the observation's epoch and frame match
// any state made by state().
inline Observation observation(const CartesianState& observer, const TopocentricElements& elements,
                               Sensor sensor = Sensor::make()) {
    return Observation::make(std::move(sensor),
                             TopocentricState{observer.epoch, elements, observer.reference_frame, observer});
}

}  // namespace sensor_test
