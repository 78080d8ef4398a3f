#pragma once
// What every batch propagator returns per satellite, and the one form in which they take
// their window.
#include <expected>
#include <string>

#include "elements/ephemeris.hpp"
#include "frames/reference_frame.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

// One satellite of a batch run: its ephemeris over the window, or the failure that stopped it.
struct BatchOutcome {
    std::string satellite_id;
    std::expected<elements::Ephemeris, PropagationError> outcome;
};

using BatchSGP4Ephemeris = BatchOutcome;
using XpSatelliteOutcome = BatchOutcome;
using BatchIntegratorOutcome = BatchOutcome;

// The grid start, start + step, ... before end, then end, and the frame and device of a run.
struct BatchWindow {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    time::TimeSpan step;
    frames::ReferenceFrame frame = frames::ReferenceFrame::TEME;
    parallel::DevicePreference device = parallel::DevicePreference::CPU;
};

}  // namespace tarvelo::propagation
