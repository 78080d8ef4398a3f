#pragma once
// Plot rows of one satellite: its cached ephemeris over a window, sampled at a step.
#include <expected>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/orbit_plot.hpp"

namespace tarvelo::bodies {

// Makes the cache cover [start, end] in TEME (reusing one that does), then samples the whole
// cached span every `step` (once for a step that is not positive). Fails with the propagation's
// text, a bounded-grid refusal, or the first row that cannot be formed ("invalid state radius").
[[nodiscard]] std::expected<elements::OrbitPlotData, std::string> satellite_plot_data(Satellite& satellite,
                                                                                      const ModifiedJulianDate& start,
                                                                                      const ModifiedJulianDate& end,
                                                                                      const time::TimeSpan& step);

}  // namespace tarvelo::bodies
