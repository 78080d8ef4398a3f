#pragma once
// Truth objects taken from satellites and flown again as satellites for playback.
#include <expected>
#include <optional>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/truth_object.hpp"

namespace tarvelo::bodies {

// Schema version 1, the satellite's identifier, the provenance when both parts are given, a
// deep copy of its cached ephemeris and its drag, SRP and mass properties. Fails when only
// one provenance part is given (tested first) or the satellite has no cached ephemeris.
[[nodiscard]] std::expected<elements::TruthObject, std::string> from_satellite(
    const Satellite& satellite, std::optional<std::string> parent_id,
    std::optional<time::ModifiedJulianDate> separation_epoch);

// A new satellite with the record's identifier, the last knot as its Cartesian state, a copy
// of the ephemeris as its own cached ephemeris and the replay properties; every other setting
// is a new satellite's. Fails on an empty ephemeris.
[[nodiscard]] std::expected<Satellite, std::string> to_satellite(const elements::TruthObject& truth);

}  // namespace tarvelo::bodies
