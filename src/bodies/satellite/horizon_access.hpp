#pragma once
// Horizon access: the intervals during which a satellite stands at or above an elevation mask
// over a ground site. Elevation is sampled on the caller's observer grid, every rise and set is
// bisected between its two samples, and windows shorter than the duration gate are dropped.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/horizon_state.hpp"

namespace tarvelo::bodies {

struct HorizonAccess {
    std::string target_id;
    std::optional<std::string> target_name;
    std::string observer_id;
    std::optional<std::string> observer_name;
    elements::HorizonState start;  // ingress snapshot
    elements::HorizonState end;    // egress snapshot
};

struct HorizonAccessReport {
    std::vector<HorizonAccess> accesses;
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double elevation_threshold = 0.0;  // rad
    time::TimeSpan duration_threshold;
};

// Precomputed TEME states of a satellite, keyed by the bit pattern of days + nanoseconds /
// 8.64e13 (time system ignored); a lookup must match the pattern exactly.
using HorizonStateTable = std::unordered_map<std::uint64_t, CartesianState>;
[[nodiscard]] std::uint64_t horizon_state_key(const ModifiedJulianDate& epoch);

// Appends the windows of `satellite` seen from `site` to `report`, sampling at the epochs of
// `observer_samples` (the site's TEME states, in time order). States come from `table` where it
// holds them, else from a private copy of the satellite, which is never changed. An elevation
// that is not a number counts as below. The first state or conversion failure ends the call.
// With one TEME-to-ITRF rotation pair per sample (a shared access context's), the sample
// elevations come from those rotations instead of a frame conversion per sample.
[[nodiscard]] std::expected<HorizonAccessReport, std::string> get_horizon_access_report(
    const elements::GeodeticPosition& site, const Satellite& satellite,
    std::span<const CartesianState> observer_samples, const HorizonStateTable* table, HorizonAccessReport report,
    std::span<const std::pair<Eigen::Matrix3d, Eigen::Matrix3d>> rotations = {});

// The 60 s grid of a shared access context over [start, end] (no targets), and the TEME states
// on it of the batch of sites being scanned, one list per site in site order
// (observer_states_on_grid).
struct ObserverGrid {
    SharedAccessContext context;
    std::vector<std::vector<CartesianState>> observer_states;
};
// The grid over [start, end], with no sites on it yet.
[[nodiscard]] std::expected<ObserverGrid, std::string> horizon_observer_grid(const ModifiedJulianDate& start,
                                                                             const ModifiedJulianDate& end);

// The sites' TEME states on the grid of `context`, one list per site in site order, computed on
// the pool.
[[nodiscard]] std::vector<std::vector<CartesianState>> observer_states_on_grid(
    std::span<const elements::GeodeticPosition> sites, const SharedAccessContext& context);

// How many sites to hold on the grid of `context` at once: every site's states over a day for a
// one-degree grid would take gigabytes, so the sites are scanned a bounded batch at a time.
[[nodiscard]] std::size_t horizon_sites_per_batch(const SharedAccessContext& context);

// Whether states are worth precomputing on the grid: an SGP4 propagator, or a cache covering
// [start, end]; anything else is propagated only where the scan needs it.
[[nodiscard]] bool propagates_cheaply(const Satellite& satellite, const ModifiedJulianDate& start,
                                      const ModifiedJulianDate& end);

// The satellite's TEME states at `epochs`; epochs whose state fails are left out.
[[nodiscard]] HorizonStateTable horizon_state_table(const Satellite& satellite,
                                                    std::span<const ModifiedJulianDate> epochs);

// One report per observer, in observer order, computed in parallel on the pool.
[[nodiscard]] std::vector<std::expected<HorizonAccessReport, std::string>> satellite_horizon_access_parallel_body(
    std::span<const elements::GeodeticPosition> observers, const Satellite& satellite, const ObserverGrid& grid,
    const HorizonStateTable* table, const HorizonAccessReport& empty_report);

// One site's passes on its own 60 s observer ephemeris over [start, end]; states precomputed
// when the satellite has an element set or a covering cache.
[[nodiscard]] std::expected<HorizonAccessReport, std::string> site_horizon_access_report(
    const elements::GeodeticPosition& site, const Satellite& satellite, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double min_elevation, const time::TimeSpan& min_duration);

// The windows of `outcomes` appended to `merged` in observer order; the first failure instead.
[[nodiscard]] std::expected<HorizonAccessReport, std::string> merge_observer_reports(
    std::vector<std::expected<HorizonAccessReport, std::string>> outcomes, HorizonAccessReport merged);

// Refuses a min_elevation that is not a number and an observer with a coordinate that is not
// finite: either would give an empty report that reads as "no pass".
// `argument` names the observers in the text.
[[nodiscard]] std::expected<void, std::string> check_horizon_request(
    std::span<const elements::GeodeticPosition> observers, std::string_view argument, double min_elevation);

// The satellite over every observer, merged in observer order, the observers laid on the grid a
// batch at a time (horizon_sites_per_batch); the first failing observer's text is the error.
// Fails as check_horizon_request and the observer grid do (end before start, a window too long).
[[nodiscard]] std::expected<HorizonAccessReport, std::string> satellite_horizon_access_report(
    const Satellite& satellite, std::span<const elements::GeodeticPosition> observers, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double min_elevation, const time::TimeSpan& min_duration);

}  // namespace tarvelo::bodies
