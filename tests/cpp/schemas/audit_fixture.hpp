/*
 * Provides a log sink and a gtest fixture that let audit tests assert on exact log lines. It also
 * provides builders that put element sets and observations on one reference epoch. Each test's
 * SetUp installs the sink, raises the level to Debug and clears earlier records, so logged() sees
 * only the current test; TearDown switches logging off. observation() propagates an element set to
 * its epoch and sets the measured range from that prediction, so a test fixes the residual it
 * expects.
 */
#pragma once
// Shared by the audit tests: one log sink for the test program (a process installs one), the
// fixture data directory, and element sets and observations of a low orbit.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../support/data_dir.hpp"
#include "bodies/satellite/element_set_history.hpp"
#include "bodies/sensor/observation.hpp"
#include "common/log.hpp"

namespace tarvelo::test::audit {

using bodies::NorvaElset;
using bodies::Observation;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Serialises appends from sink; the tests read records() without taking it.
inline std::mutex records_lock;
// A function-local static in an inline function is one object across every file that includes this
// header.
inline std::vector<std::string>& records() {
    static std::vector<std::string> all;
    return all;
}
inline void sink(const log::Record& r) {
    // The level's numeric value indexes this table. Each line reads "<level> <target> <message>",
    // e.g. "warn tarvelo::schemas::audit_sample audit ...", and tests match the whole line or a
    // prefix.
    const char* level[] = {"", "error", "warn", "info", "debug", "trace"};
    const std::scoped_lock lock(records_lock);
    records().push_back(std::string(level[static_cast<int>(r.level)]) + " " + std::string(r.target) + " " +
                        std::string(r.message));
}

class AuditFixture : public ::testing::Test {
protected:
    // Runs once per suite, before any test, so data lookups use the fixture directory with every
    // table.
    static void SetUpTestSuite() { test::use_fixture_data_dir(test::ALL_TABLES); }
    void SetUp() override {
        log::install_sink(&sink);
        log::set_max_level(log::LevelFilter::Debug);
        // Cleared after installing the sink so lines logged by earlier tests cannot satisfy
        // logged().
        records().clear();
    }
    void TearDown() override { log::set_max_level(log::LevelFilter::Off); }
    // Matches whole lines only; tests that need a prefix scan records() themselves.
    static bool logged(const std::string& line) {
        return std::ranges::find(records(), line) != records().end();
    }
};

inline constexpr const char* elset_epoch = "2017-01-15T00:00:00Z";

// The id of the set is "set-" plus the satellite id. Every set carries the same numeric elements,
// so sets differ only in ids and epoch. An unparseable epoch gives a set that the satellite
// builder rejects.
inline NorvaElset elset(std::string satellite_id, std::string epoch = elset_epoch) {
    return {"set-" + satellite_id, std::move(satellite_id), std::nullopt, std::move(epoch), "SGP4 with Kozai mean motion",
            6800.0, 51.6, 160.0, 0.001, 85.0, 52.0, 0.0, 0.0, 0.0001, 0.0, 0.0};
}

// The epoch constant always parses, so from_iso is dereferenced without a check.
inline ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate::from_iso(elset_epoch)->add_span(TimeSpan::from_seconds(seconds));
}

// A range-only observation from the geocentre of `satellite_id`'s element set, whose range
// exceeds the predicted one by `offset` [km]; its residual's range is `offset`.
inline Observation observation(const std::string& id, const std::string& sensor, std::optional<std::string> satellite_id,
                        double t, double offset = 0.0) {
    // Without a satellite id, the set named "A" supplies the geometry, so uncorrelated
    // observations still get a plausible range.
    auto satellite = *bodies::satellite_from_norva_elset(elset(satellite_id.value_or("A")));
    const auto state = *satellite.get_state_at_epoch(at(t), frames::ReferenceFrame::TEME);
    elements::TopocentricElements el;
    // The origin below sits at the geocentre, so the predicted range is the position magnitude;
    // adding offset makes the range residual equal offset.
    el.range = state.position.magnitude() + offset;
    // The origin epoch equals the observation epoch; a test moves it to make the residual
    // computation fail.
    const elements::CartesianState origin{at(t), {}, elements::CartesianVector{}, std::nullopt,
                                          frames::ReferenceFrame::TEME};
    bodies::Sensor s = bodies::Sensor::make();
    s.id = sensor;
    Observation o = Observation::make(std::move(s), {at(t), el, frames::ReferenceFrame::TEME, origin});
    o.id = id;
    o.observed_satellite_id = std::move(satellite_id);
    return o;
}

}  // namespace tarvelo::test::audit
