/*
 * Holds members keyed by string, together with a record of their shared cache window (start, end,
 * step, frame, device) and an optional frame-flip snapshot. Adding or removing a member forgets
 * that record, so it never describes a membership it was not built for. ensure_ephemeris_cache
 * reuses a recorded TEME cache that covers the request and otherwise refills every member at a 300
 * s TEME step. ensure_satellite_teme_cover does the same for a single satellite and puts back its
 * old cache if refilling fails. A snapshot is taken only when every record is set, every member is
 * cached and the estimated size fits under the cap.
 */
#include "bodies/constellation/constellation.hpp"

#include <algorithm>
#include <limits>

#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"
#include "common/uuid.hpp"

namespace tarvelo::bodies {

namespace {

// The step of the TEME caches built for screening: one state every 300 s.
constexpr double SCREENING_CACHE_STEP_SECONDS = 300.0;

bool is_teme_arc(const elements::Ephemeris& ephemeris) {
    return !ephemeris.states.empty() && ephemeris.states.front().reference_frame == frames::ReferenceFrame::TEME;
}

}  // namespace

// Each construction draws a new random version-4 id.
Constellation::Constellation(std::optional<std::string> name) : id(uuid::new_v4()), name(std::move(name)) {}

// Keys are taken in sorted order, and each satellite's id is overwritten with its catalogue key,
// so ids and keys match.
Constellation Constellation::from_tle_catalog(const catalogs::TLECatalog& catalog) {
    const auto keys = catalog.sorted_keys();
    TARVELO_INFO(dispatch::LOG_TARGET, "Building constellation from TLE catalog with {} entries", keys.size());
    Constellation c(catalog.name);
    for (const auto& key : keys) {
        Satellite s = Satellite::from_tle(catalog.entries.at(key));
        s.id = key;
        c.add_satellite(key, std::move(s));
    }
    TARVELO_INFO(dispatch::LOG_TARGET, "Constellation built with {} satellites from TLE catalog", c.satellites.size());
    return c;
}

// A duplicate key replaces the earlier satellite. The record is forgotten even though the other
// members keep their caches.
void Constellation::add_satellite(std::string key, Satellite satellite) {
    satellites.insert_or_assign(std::move(key), std::move(satellite));
    forget_cache_window();
}

std::optional<Satellite> Constellation::remove_satellite(const std::string& key) {
    auto node = satellites.extract(key);
    // An absent key returns nothing and leaves the record in place.
    if (node.empty()) return std::nullopt;
    forget_cache_window();
    return std::move(node.mapped());
}

// Clears only the record and the snapshot; the members' ephemerides are left as they are.
void Constellation::forget_cache_window() {
    cache_start.reset();
    cache_end.reset();
    cache_step.reset();
    cache_frame.reset();
    cache_device.reset();
    frame_flip_snapshot.reset();
}

// Clears the step, frame and device, so only the range remains recorded.
void Constellation::set_ephemeris_cache_range(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    forget_cache_window();
    cache_start = start;
    cache_end = end;
}

void Constellation::set_ephemeris_cache_grid(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                             const time::TimeSpan& step, frames::ReferenceFrame frame) {
    // Must run first, since it forgets the whole record. Setting the step and frame before it
    // would wipe them. The device stays unset.
    set_ephemeris_cache_range(start, end);
    cache_step = step;
    cache_frame = frame;
}

void Constellation::clear_ephemeris_cache() {
    TARVELO_INFO(dispatch::LOG_TARGET, "Clearing ephemeris cache for {} satellites", satellites.size());
    forget_cache_window();
    for (auto& [key, member] : satellites) member.ephemeris.reset();
}

std::vector<std::string> Constellation::sorted_keys() const {
    std::vector<std::string> keys;
    keys.reserve(satellites.size());
    for (const auto& [key, satellite] : satellites) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<FrameFlipSnapshot> Constellation::take_frame_flip_snapshot() const {
    // A snapshot needs all five recorded fields.
    if (!cache_start || !cache_end || !cache_step || !cache_frame || !cache_device) return std::nullopt;
    std::uint64_t states = 0;
    for (const auto& [key, satellite] : satellites) {
        if (!satellite.ephemeris) return std::nullopt;
        states += satellite.ephemeris->states.size();
    }
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Saturating multiply: a state count above max / bytes_per_state gives max instead of wrapping
    // around, so an oversized estimate still fails the cap.
    const std::uint64_t bytes = states > max / frame_flip_snapshot_bytes_per_state
                                    ? max
                                    : states * frame_flip_snapshot_bytes_per_state;
    if (bytes > frame_flip_snapshot_cap_bytes) {
        TARVELO_DEBUG(dispatch::LOG_TARGET,
                      "constellation frame-flip snapshot dropped: {} bytes over the {}-byte cap ({} members); the "
                      "reverse flip will re-propagate instead of restoring",
                      bytes, frame_flip_snapshot_cap_bytes, satellites.size());
        return std::nullopt;
    }
    FrameFlipSnapshot snapshot{*cache_start, *cache_end, *cache_step, *cache_frame, *cache_device, {}};
    for (const auto& [key, satellite] : satellites) snapshot.ephemerides.emplace(key, satellite.ephemeris);
    return snapshot;
}

std::expected<void, PropagationError> Constellation::ensure_ephemeris_cache(const ModifiedJulianDate& start,
                                                                            const ModifiedJulianDate& end,
                                                                            DevicePreference device) {
    // Reuses the cache when the recorded window contains the request and either the frame is TEME
    // or, with no frame recorded, every member's arc is TEME or empty.
    if (cache_start && cache_end && *cache_start <= start && end <= *cache_end) {
        if (cache_frame == frames::ReferenceFrame::TEME) return {};
        const bool all_teme = std::ranges::all_of(satellites, [](const auto& member) {
            const auto& cache = member.second.ephemeris;
            return !cache || cache->states.empty() || is_teme_arc(*cache);
        });
        if (!cache_frame && all_teme) return {};
    }
    // Members that fail to cache are dropped here, so a GPU request must not make every member
    // fail for want of a GPU: the cache goes to a GPU where one serves (Auto), else to the CPU.
    const auto cache_device = device == DevicePreference::GPU ? DevicePreference::Auto : device;
    // Refills every member over exactly the requested window, with TEME states every 300 s.
    return cache_ephemeris(start, end, time::TimeSpan::from_seconds(SCREENING_CACHE_STEP_SECONDS),
                           frames::ReferenceFrame::TEME, true, cache_device);
}

bool Constellation::has_non_teme_covering_cache(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    if (!cache_frame) {
        return std::ranges::any_of(satellites, [&](const auto& member) {
            const auto& cache = member.second.ephemeris;
            // The arc is dereferenced only after ephemeris_covers has passed.
            return ephemeris_covers(cache.get(), start, end) && !is_teme_arc(*cache);
        });
    }
    // With a recorded frame, only the recorded window and frame are consulted.
    return cache_start && cache_end && *cache_start <= start && end <= *cache_end &&
           *cache_frame != frames::ReferenceFrame::TEME;
}

std::expected<void, PropagationError> ensure_satellite_teme_cover(Satellite& satellite,
                                                                  const ModifiedJulianDate& start,
                                                                  const ModifiedJulianDate& end) {
    // Short-circuit: the arc is dereferenced only once the coverage check passes.
    if (ephemeris_covers(satellite.ephemeris.get(), start, end) && is_teme_arc(*satellite.ephemeris)) return {};
    // Keeps the old cache so that a failed refill leaves the satellite as it was.
    auto previous = std::move(satellite.ephemeris);
    // Makes the handle empty whatever the move left behind, so cache_ephemeris starts without a
    // cache.
    satellite.ephemeris.reset();
    auto cached = satellite.cache_ephemeris(start, end, time::TimeSpan::from_seconds(SCREENING_CACHE_STEP_SECONDS),
                                            frames::ReferenceFrame::TEME);
    if (!cached) {
        satellite.ephemeris = std::move(previous);
        return std::unexpected(cached.error());
    }
    return {};
}

}  // namespace tarvelo::bodies
