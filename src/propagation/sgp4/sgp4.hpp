#pragma once
// The SGP4 propagator of one element set: built once (the theory chosen by the
// ephemeris type, the GP record initialised) and then asked for TEME states at
// any epoch.
#include <array>
#include <cstdint>
#include <expected>

#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/gp_record.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// The fields of an element set that the propagators read.
struct ElementSetFields {
    time::ModifiedJulianDate epoch;
    std::uint8_t ephemeris_type = 0;
    double b_star = 0.0;               // 1 / Earth radii
    double mean_motion_dot = 0.0;      // rev/day^2
    double mean_motion_dot_dot = 0.0;  // rev/day^3
    double semi_major_axis = 0.0;      // km
    double eccentricity = 0.0;
    double inclination = 0.0;          // rad
    double raan = 0.0;                 // rad
    double argument_of_perigee = 0.0;  // rad
    double mean_anomaly = 0.0;         // rad
    double mu = 398600.8;              // km^3/s^2 that turned the mean motion into the semi-major axis
};

// A TEME state at the epoch it was asked for (km, km/s).
struct TemeStateAtEpoch {
    time::ModifiedJulianDate epoch;
    std::array<double, 3> position;
    std::array<double, 3> velocity;
};

// Mean motion in rev/day from the semi-major axis; NaN unless a > 0.
[[nodiscard]] double mean_motion_rev_per_day(double semi_major_axis, double mu) noexcept;

class SGP4 {
public:
    // Type 0 (Kozai mean motion) and 2 (Brouwer) run SGP4/SDP4; 3 and 6 are
    // refused; every other type belongs to SGP4-XP, which this build cannot
    // start ("failed to initialize").
    [[nodiscard]] static std::expected<SGP4, PropagationError> create(const ElementSetFields& elements);

    [[nodiscard]] const ElementSetFields& elements() const noexcept { return elements_; }
    [[nodiscard]] const gp::GpRecord& satrec() const noexcept { return satrec_; }
    // The element-set epoch in UTC.
    [[nodiscard]] const time::ModifiedJulianDate& epoch() const noexcept { return epoch_; }

    // The state at `epoch` (any time system; the result carries it unchanged).
    // Updates the record's evaluation fields: one caller at a time.
    [[nodiscard]] std::expected<TemeStateAtEpoch, PropagationError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch);

private:
    SGP4(const ElementSetFields& elements, const gp::GpRecord& satrec, const time::ModifiedJulianDate& epoch)
        : elements_(elements), satrec_(satrec), epoch_(epoch) {}

    ElementSetFields elements_;
    gp::GpRecord satrec_;
    time::ModifiedJulianDate epoch_;
};

}  // namespace tarvelo::propagation
