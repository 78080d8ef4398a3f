#pragma once
// Two-line element sets fitted by batch least squares: one of a given theory to a satellite's
// own week of trajectory, and one to every entry of a catalogue. Both sample the orbit as
// noiseless geocentric range, angle and range-rate observations.
#include <expected>
#include <optional>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "catalogs/tle_catalog.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/tle.hpp"

namespace tarvelo::estimation {

// The satellite's own element set when it already has that theory; an Osculating set straight
// from its reference state (the Cartesian state, else its element set's state at its epoch);
// otherwise a fit to 361 samples over the 7 days ending at the reference epoch, with drag (and
// for MeanBrouwerXP SRP) estimated. The satellite itself is not changed.
[[nodiscard]] std::expected<elements::TLE, std::string> fit_satellite_tle(const bodies::Satellite& satellite,
                                                                          elements::KeplerianType type);

// One element set through the states of all entries at their epochs, from the entry under the
// smallest key (its drag term and A/m replaced by the arguments that are given).
[[nodiscard]] std::expected<elements::TLE, std::string> fit_best_tle(const catalogs::TLECatalog& catalog,
                                                                     std::optional<double> srp_coefficient,
                                                                     std::optional<double> drag_coefficient);

}  // namespace tarvelo::estimation
