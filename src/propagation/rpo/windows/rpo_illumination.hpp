#pragma once
// The lighting geometry of a chaser/target pair at one epoch: the sun angle at the chaser and a
// signed Earth-shadow margin per body, each signed so that more is better.
//
// Notes: the shadow is a cylindrical umbra of the WGS-84 equatorial radius running anti-sunward
// from the plane through the Earth's centre: no penumbra, so a body in penumbra reads as lit.
// The Sun is the low-precision analytic series, never the file ephemeris.
#include <array>
#include <optional>

#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Signed distance [km] of the geocentric position from the shadow cylinder's surface: positive
// outside (lit), negative inside; +inf for a zero or non-finite Sun vector.
[[nodiscard]] double earth_shadow_margin(const elements::CartesianVector& position,
                                         const elements::CartesianVector& sun_position);

// A precomputed chief sample, all in one inertial frame [km].
struct IlluminationSample {
    elements::CartesianVector chief_position;
    std::array<double, 9> ric_to_inertial{};  // row-major; its columns are R, I, C
    elements::CartesianVector sun_position;
};

// The chief sample at an epoch: nothing when the state has no usable RIC axes or the Sun cannot
// be had at the epoch.
[[nodiscard]] std::optional<IlluminationSample> illumination_sample_at(const time::ModifiedJulianDate& epoch,
                                                                       const elements::CartesianState& chief_state);

struct RPOIllumination {
    // At the chaser between the line of sight to the target and the Sun [rad, 0..pi]: pi has the
    // Sun behind the chaser (observed face fully lit). NaN for a degenerate geometry.
    double sun_angle = 0.0;
    double target_eclipse_margin = 0.0;  // [km], positive in sunlight
    double sensor_eclipse_margin = 0.0;  // [km], the chaser's

    // A NaN margin reads as not lit; exactly zero reads as lit.
    [[nodiscard]] bool is_target_lit() const { return target_eclipse_margin >= 0.0; }
    [[nodiscard]] bool is_sensor_lit() const { return sensor_eclipse_margin >= 0.0; }

    // From inertial positions the caller gives (no epoch, no Sun model). Never fails.
    [[nodiscard]] static RPOIllumination from_geometry(const elements::CartesianVector& chaser_position,
                                                       const elements::CartesianVector& target_position,
                                                       const elements::CartesianVector& sun_position);
    // The chief state must carry a velocity to define RIC axes; nothing when it does not, is
    // degenerate, or the epoch does not convert to TT for the Sun.
    [[nodiscard]] static std::optional<RPOIllumination> at_epoch(const time::ModifiedJulianDate& epoch,
                                                                 const elements::CartesianState& chief_state,
                                                                 const elements::CartesianVector& relative_position);
    [[nodiscard]] static RPOIllumination from_sample(const IlluminationSample& sample,
                                                     const elements::CartesianVector& relative_position);

    friend bool operator==(const RPOIllumination&, const RPOIllumination&) = default;
};

}  // namespace tarvelo::propagation
