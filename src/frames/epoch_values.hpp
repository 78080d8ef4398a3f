#pragma once
// The Earth-orientation values a transform needs at one epoch, read from the finals tables.
#include <expected>

#include "eop/finals.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/frame_error.hpp"
#include "frames/precession_nutation.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames {

// finals.1980 at a UTC date: UT1 date, polar motion and the IAU 1980 nutation corrections.
struct Finals1980EpochValues {
    double mjd_utc;
    double mjd_ut1;
    double xp, yp;
    NutationCorrections corrections;
};

// Loads finals.1980 on first use and reads it at the UTC date. Blank (predicted) nutation
// columns count as zero corrections.
[[nodiscard]] std::expected<Finals1980EpochValues, eop::EopError> finals1980_epoch_values(double mjd_utc);
[[nodiscard]] std::expected<Finals1980EpochValues, eop::EopError> finals1980_epoch_values(
    double mjd_utc, eop::FinalsCache& cache);

// The UTC date an epoch reads the finals tables at, kept inside its own UTC day, and the time the
// epoch lies into a leap second (days, 0 outside one): there the UTC reading holds at the day's
// last nanosecond while UT1 runs on.
struct UtcDate {
    double mjd;
    double into_leap_second = 0.0;
};
[[nodiscard]] std::expected<UtcDate, eop::EopError> utc_date_of(const time::ModifiedJulianDate& epoch);

// finals.1980 values at an epoch's UTC date, UT1 running on through a leap second.
[[nodiscard]] std::expected<Finals1980EpochValues, eop::EopError> finals1980_values_of(
    const time::ModifiedJulianDate& epoch);

// The epoch as a float MJD in its own time system.
[[nodiscard]] double float_mjd(const time::ModifiedJulianDate& epoch);

// The epoch converted to UTC as a float MJD; failure "UTC conversion failed: {}".
[[nodiscard]] std::expected<double, FrameError> utc_date(const time::ModifiedJulianDate& epoch);

// finals.1980 values at the epoch's UTC date with the messages of the J2000-TEME transforms.
[[nodiscard]] std::expected<Finals1980EpochValues, FrameError> finals1980_values_at(
    const time::ModifiedJulianDate& epoch);

// The inputs of the CIO-based GCRS-ITRS rotation at an epoch: UTC, finals.2000 at the UTC
// date, TT. Failures "UTC conversion failed: {}", "IERS Finals 2000A EOP lookup failed at
// MJD UTC {}: {}", "TT conversion failed: {}".
[[nodiscard]] std::expected<CelestialTerrestrialInputs, FrameError> celestial_terrestrial_inputs(
    const time::ModifiedJulianDate& epoch);

// The values of a chain TEME -> ITRF -> GCRS at one epoch. Both legs take UT1 and polar motion
// from finals.1980: UT1 then cancels between GMST and the Earth rotation angle, and polar motion
// between W and its inverse, whatever the two tables predict. finals.2000 gives TT's dX, dY.
// On observed days the tables agree, so either leg alone keeps its own table's result.
struct TemeCelestialValues {
    Finals1980EpochValues teme;
    CelestialTerrestrialInputs celestial;
};
// Failures: the time or finals.1980 error's own text, then those of celestial_terrestrial_inputs.
[[nodiscard]] std::expected<TemeCelestialValues, FrameError> teme_celestial_values(
    const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::frames
