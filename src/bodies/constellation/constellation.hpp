#pragma once
// The constellation: a keyed collection of satellites with the record of the window, step,
// frame and device its members' cached ephemerides were last built with, and a parked copy of
// the caches of the previous frame so that a frame change can be undone without propagating.
//
// Batch operations never fail for one member or pair: failures are logged, counted and left
// out of the result.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "bodies/satellite/satellite.hpp"
#include "catalogs/tle_catalog.hpp"
#include "elements/orbit_plot.hpp"
#include "frames/reference_frame.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/batch_outcome.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::bodies {

using parallel::DevicePreference;

// The caches of every member as they were before a frame change; shares the tables.
struct FrameFlipSnapshot {
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    time::TimeSpan step;
    frames::ReferenceFrame frame = frames::ReferenceFrame::TEME;
    DevicePreference device = DevicePreference::CPU;
    std::unordered_map<std::string, std::shared_ptr<const elements::Ephemeris>> ephemerides;
};

// A snapshot is kept only while the states it holds stay within this many bytes.
inline constexpr std::uint64_t frame_flip_snapshot_cap_bytes = 67'108'864;
inline constexpr std::uint64_t frame_flip_snapshot_bytes_per_state = 120;

// One member's entry of an ephemeris report: its own cached arc (whatever its extent), an arc
// computed for the report, or the failure text.
struct ServedEphemeris {
    using Cached = std::shared_ptr<const elements::Ephemeris>;
    std::string key;
    std::variant<Cached, elements::Ephemeris, std::string> outcome;
};

class Constellation {
public:
    std::string id;  // UUID v4 drawn at construction
    std::optional<std::string> name;
    // Keyed by the id the member was added under; results name members by that key.
    std::unordered_map<std::string, Satellite> satellites;
    std::optional<ModifiedJulianDate> cache_start;
    std::optional<ModifiedJulianDate> cache_end;
    std::optional<time::TimeSpan> cache_step;
    std::optional<frames::ReferenceFrame> cache_frame;
    std::optional<DevicePreference> cache_device;
    std::optional<FrameFlipSnapshot> frame_flip_snapshot;

    explicit Constellation(std::optional<std::string> name = std::nullopt);
    // A member per element set, keyed (and identified) by its catalogue key, named as the catalogue.
    [[nodiscard]] static Constellation from_tle_catalog(const catalogs::TLECatalog& catalog);

    // Adds or replaces the member under `key`; the recorded cache window and the parked
    // snapshot no longer describe every member and are forgotten.
    void add_satellite(std::string key, Satellite satellite);
    // Removes and returns a member, forgetting the recorded window and the parked snapshot;
    // none, with nothing changed, when no member has the key.
    std::optional<Satellite> remove_satellite(const std::string& key);
    // The member keys in ascending byte-wise order.
    [[nodiscard]] std::vector<std::string> sorted_keys() const;

    // ---- Cache record ---------------------------------------------------------------------
    // Records a window (and optionally its step and frame) without propagating; what was
    // recorded before, and the parked snapshot, are forgotten.
    void set_ephemeris_cache_range(const ModifiedJulianDate& start, const ModifiedJulianDate& end);
    void set_ephemeris_cache_grid(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                  const time::TimeSpan& step, frames::ReferenceFrame frame);
    // Forgets the record and drops every member's cached arc.
    void clear_ephemeris_cache();
    // The current caches when the window is fully recorded, every member has a cache and the
    // states fit the cap; none otherwise.
    [[nodiscard]] std::optional<FrameFlipSnapshot> take_frame_flip_snapshot() const;
    // Re-caches every member over [start, end] at 300 s in TEME (failing members removed; a
    // table error fails it) unless the recorded window already serves TEME screening of it.
    [[nodiscard]] std::expected<void, PropagationError> ensure_ephemeris_cache(const ModifiedJulianDate& start,
                                                                               const ModifiedJulianDate& end,
                                                                               DevicePreference device);
    // Whether a cache covers [start, end] but not in TEME, so screening cannot read it directly.
    [[nodiscard]] bool has_non_teme_covering_cache(const ModifiedJulianDate& start,
                                                   const ModifiedJulianDate& end) const;

    // ---- Ephemeris caching ----------------------------------------------------------------
    // Caches every member over the window, element sets in batches by theory and the rest one
    // by one on the pool. A failing member keeps its previous cache, or with purge_on_fail
    // leaves the constellation, named in a warning with the reason; a member that decays inside
    // the window is cached up to its decay (ends_at_decay) and named.
    // Fails, with nothing changed and the recorded window kept, when the grid is refused (a
    // step that is not positive, too many epochs) or the element-set batch is refused as a
    // whole (its states would not fit in memory); and with the table's error, the recorded
    // window forgotten, when a data table fails a member (missing, or not holding the window).
    [[nodiscard]] std::expected<void, PropagationError> cache_ephemeris(const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end,
                                                                        const time::TimeSpan& step,
                                                                        frames::ReferenceFrame frame,
                                                                        bool purge_on_fail, DevicePreference device);

    // TEME ephemerides of `members` over the window, no cache touched: GP results, XP results,
    // batch-integrator results, then the rest, each group in input order.
    [[nodiscard]] static std::vector<propagation::BatchOutcome> batch_ephemeris(
        std::span<const std::pair<std::string, const Satellite*>> members, const ModifiedJulianDate& start,
        const ModifiedJulianDate& end, const time::TimeSpan& step, DevicePreference device);
    // The members' cached arcs when every one covers the window in TEME, else arcs computed for
    // the call (and not kept).
    [[nodiscard]] std::vector<ServedEphemeris> get_ephemeris(const ModifiedJulianDate& start,
                                                             const ModifiedJulianDate& end,
                                                             const time::TimeSpan& step) const;
    // The successful arcs of get_ephemeris in its order, keyed; failures logged with a summary.
    [[nodiscard]] std::vector<std::pair<std::string, std::shared_ptr<const elements::Ephemeris>>> served_arcs(
        const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const;
    // The arcs of served_arcs in ascending key order.
    [[nodiscard]] std::vector<std::shared_ptr<const elements::Ephemeris>> collect_ephemerides(
        const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const;

    // ---- Per-member reports ------------------------------------------------------------------
    // Plot rows of every member sampled from its ephemeris, keyed by member (get_ephemeris
    // order); members without plot data are logged and left out. A grid refused by
    // checked_grid_window, or whose rows and arcs for every member would not fit in memory, is
    // refused before anything is computed.
    [[nodiscard]] std::expected<std::vector<std::pair<std::string, elements::OrbitPlotData>>, std::string> get_plot_data(
        const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const;
    // The burn between each member and the member of `future` of the same satellite id (by key
    // among members that share an id), keys in ascending order. A table the members read that is
    // missing (a re-cache's or a pair's) is the call's error; other failing pairs are skipped with
    // a warning that names them and the reason.
    [[nodiscard]] std::expected<std::vector<ManeuverEvent>, PropagationError> get_maneuver_events(
        Constellation& future, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
        double distance_threshold, double velocity_threshold, DevicePreference device);

    // ---- States at an epoch -----------------------------------------------------------------
    // Every member's TEME state; failing members are logged and left out.
    [[nodiscard]] std::unordered_map<std::string, CartesianState> get_states_at_epoch(
        const ModifiedJulianDate& epoch) const;
    // The same in `frame` through one transform built for the epoch; fails only when that
    // transform cannot be built.
    [[nodiscard]] std::expected<std::unordered_map<std::string, CartesianState>, std::string>
    get_states_at_epoch_in_frame(const ModifiedJulianDate& epoch, frames::ReferenceFrame frame) const;

    // ---- Screening ------------------------------------------------------------------------
    // Close approaches of every pair of members (other absent) or of every member with every
    // member of `other`, rows ordered by the first member's index, then the second's.
    [[nodiscard]] std::expected<CloseApproachReport, PropagationError> get_ca_report_vs_many(
        Constellation* other, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
        double distance_threshold, DevicePreference device);
    // The closest approach of each member to one external satellite (whose cache may be
    // rebuilt), rows in ascending member order.
    [[nodiscard]] std::expected<CloseApproachReport, PropagationError> get_ca_report_vs_one(
        Satellite& external, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
        DevicePreference device, double distance_threshold) const;
    // Pairs that stay within the threshold for the whole window.
    [[nodiscard]] std::expected<ProximityReport, PropagationError> get_proximity_report_vs_many(
        Constellation* other, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
        double distance_threshold, DevicePreference device);
    // Every member (other than one with the external satellite's id) that stays within the
    // threshold of the external satellite, whose cache may be rebuilt.
    [[nodiscard]] std::expected<ProximityReport, PropagationError> get_proximity_report_vs_one(
        Satellite& external, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
        double distance_threshold) const;
    // The warning of the single-target screens when the members' caches cannot be read directly.
    void warn_if_not_teme(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const;

private:
    void forget_cache_window();
};

// Makes the satellite's cache cover [start, end] in TEME (300 s step when rebuilt); on
// failure the previous cache is put back.
[[nodiscard]] std::expected<void, PropagationError> ensure_satellite_teme_cover(Satellite& satellite,
                                                                                const ModifiedJulianDate& start,
                                                                                const ModifiedJulianDate& end);

}  // namespace tarvelo::bodies
