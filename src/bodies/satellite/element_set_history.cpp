/*
 * Turns catalogue element sets into satellites that carry an ephemeris. One object's history is
 * deduplicated by epoch, and the sets bracketing the window are each cached over their neighbours'
 * epochs. Those arcs are stitched and resampled onto the window's grid. The parallel entry point
 * does this per group, and a separate converter maps one flat record to an element set or to a
 * plain Cartesian state.
 */
#include "bodies/satellite/element_set_history.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bodies/satellite/grid_epochs.hpp"
#include "common/constants.hpp"
#include "common/uuid.hpp"
#include "parallel/pool.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"

namespace tarvelo::bodies {

using elements::KeplerianType;
using propagation::PropagationErrorKind;

namespace {

// Sorted by epoch (stable), sets within 1 ms of the last kept one replacing it.
std::vector<elements::TLE> distinct_sets(std::vector<elements::TLE> sets) {
    // Stable, so sets sharing an epoch keep their input order, and the last of them is the one
    // that survives the replacement below.
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.epoch < b.epoch; });
    std::vector<elements::TLE> kept;
    for (auto& set : sets) {
        const auto gap = kept.empty() ? std::nullopt : std::optional(set.epoch.sub(kept.back().epoch));
        // Compared with the last kept set, not the first of a run: sets at 0, 0.8 and 1.6 ms
        // collapse to the 1.6 ms one. A gap that cannot be computed keeps both sets.
        if (gap && *gap && std::abs((*gap)->in_seconds()) <= 0.001) kept.back() = std::move(set);
        else kept.push_back(std::move(set));
    }
    return kept;
}

std::expected<elements::Ephemeris, PropagationError> arc(const elements::TLE& set, std::optional<std::string> id,
                                                         const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                         const time::TimeSpan& step, frames::ReferenceFrame frame) {
    Satellite satellite = Satellite::from_tle(set);
    if (id) satellite.id = std::move(*id);
    auto cache = satellite.cache_ephemeris(start, end, step, frame);
    if (!cache) return std::unexpected(cache.error());
    // Only the cached ephemeris is returned; the temporary satellite, renamed when an id is given,
    // serves just to produce it.
    return **cache;
}

}  // namespace

std::expected<Satellite, PropagationError> satellite_from_tles(const std::string& satellite_id,
                                                               std::vector<elements::TLE> sets,
                                                               const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end,
                                                               const time::TimeSpan& step,
                                                               frames::ReferenceFrame frame) {
    if (sets.empty()) return std::unexpected(PropagationError::plain(PropagationErrorKind::InsufficientData));
    // One history is one object: stitching two objects' sets would make an orbit that jumps
    // between them at every seam.
    for (const auto& set : sets)
        if (set.satellite_number != sets.front().satellite_number)
            return std::unexpected(PropagationError::with_text(
                PropagationErrorKind::Generic,
                fmt::format("element sets of two objects (catalogue numbers {} and {}) cannot make one satellite "
                            "'{}': give each object its own from_tles call",
                            sets.front().satellite_number, set.satellite_number, satellite_id)));
    const auto kept = distinct_sets(std::move(sets));
    const std::size_t n = kept.size();
    // b is the last set at or before start (0 when none), and p is the first set at or after end
    // (n - 1 when none). Sets at days 0, 5, 10 and 15 with a window of days 6 to 12 give b = 1 and
    // p = 3.
    std::size_t b = 0, p = n - 1;
    for (std::size_t i = 0; i < n; ++i)
        if (kept[i].epoch <= start) b = i;
    for (std::size_t i = n; i-- > 0;)
        if (kept[i].epoch >= end) p = i;
    // Keeps q at or after b even when end precedes start.
    const std::size_t q = std::max(b, p);

    // The single-arc result, used when b equals q: one set covers the whole window under the
    // satellite's own id.
    std::expected<elements::Ephemeris, PropagationError> stitched = arc(kept[b], satellite_id, start, end, step, frame);
    if (b < q) {
        std::vector<elements::Ephemeris> arcs;
        for (std::size_t i = b; i <= q; ++i) {
            // Each arc runs from the previous set's epoch to the next set's epoch, clipped to the
            // window, so neighbouring arcs overlap. In the example, set 1 covers days 6 to 10, set
            // 2 days 6 to 12 and set 3 days 10 to 12.
            const auto arc_start = i == b ? start : std::max(start, kept[i - 1].epoch);
            const auto arc_end = i == q ? end : std::min(end, kept[i + 1].epoch);
            auto one = arc(kept[i], std::nullopt, arc_start, arc_end, step, frame);
            if (!one) return std::unexpected(one.error());
            arcs.push_back(std::move(*one));
        }
        elements::Ephemeris joined = arcs.front();
        for (std::size_t k = 1; k < arcs.size(); ++k) {
            auto next = joined.stitch_states(arcs[k]);
            if (!next) return std::unexpected(PropagationError::with_text(PropagationErrorKind::Generic, next.error().message()));
            joined = std::move(*next);
        }
        std::vector<CartesianState> grid;
        // Epochs where the joined ephemeris yields no state are left out of the grid instead of
        // failing the call.
        auto walked = for_each_grid_epoch(start, end, step, [&](const ModifiedJulianDate& t) {
            if (auto state = joined.get_state_at_epoch(t)) grid.push_back(std::move(*state));
            return true;
        });
        if (!walked) return std::unexpected(walked.error());
        auto resampled = elements::Ephemeris::from_states(satellite_id, std::move(grid));
        if (!resampled) return std::unexpected(PropagationError::plain(PropagationErrorKind::InsufficientData));
        // The catalogue number comes from the newest set; after the check above, every set shares
        // it.
        resampled->norad_id = static_cast<std::int32_t>(kept.back().satellite_number);
        stitched = std::move(*resampled);
    }
    // When b is below q this always holds, because a failure of the first arc was overwritten, so
    // the check matters only in the single-arc case.
    if (!stitched) return std::unexpected(stitched.error());

    // The satellite carries the newest element set but the stitched ephemeris, and the caller's id
    // replaces the set's id.
    Satellite result = Satellite::from_tle(kept.back());
    result.id = satellite_id;
    result.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*stitched));
    return result;
}

std::vector<GroupSatellite> satellites_from_tles_parallel(const std::vector<ElementSetGroup>& groups,
                                                          const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                          frames::ReferenceFrame frame) {
    // A failing group keeps its error in its own entry instead of stopping the others, and only a
    // satellite that was built gets the group's name.
    return parallel::parallel_map<GroupSatellite>(groups.size(), [&](std::size_t i) {
        const auto& group = groups[i];
        auto satellite = satellite_from_tles(group.id, group.sets, start, end, step, frame);
        if (satellite) satellite->name = group.name;
        return GroupSatellite{group.id, std::move(satellite)};
    });
}

std::expected<Satellite, std::string> satellite_from_norva_elset(NorvaElset record) {
    const auto epoch = ModifiedJulianDate::from_iso(record.epoch);
    if (!epoch) return std::unexpected(epoch.error().message());
    constexpr double deg = constants::DEG_TO_RAD;
    // Angles arrive in degrees and are converted; the semi-major axis and eccentricity are used as
    // given.
    const elements::KeplerianElements elements{record.semi_major_axis, record.eccentricity,
                                               record.inclination * deg, record.raan * deg,
                                               record.argument_of_perigee * deg, record.mean_anomaly * deg};

    std::optional<KeplerianType> theory;
    if (record.type == "SGP4 with Kozai mean motion") theory = KeplerianType::MeanKozaiGP;
    else if (record.type == "SGP4 with Brouwer mean motion") theory = KeplerianType::MeanBrouwerGP;
    else if (record.type == "SGP4-XP with Brouwer mean motion") theory = KeplerianType::MeanBrouwerXP;
    // False when no theory was recognised, since an empty optional never equals a value.
    const bool xp = theory == KeplerianType::MeanBrouwerXP;

    Satellite satellite;
    satellite.id = std::move(record.satellite_id);
    satellite.name = record.satellite_name;
    satellite.drag_area = 1.0;
    satellite.srp_area = 1.0;
    satellite.mass = 1.0;
    satellite.dry_mass = 1.0;
    // B* (1/earth radii) scaled by the ratio that turns it into a ballistic coefficient.
    satellite.drag_coefficient = theory && !xp ? record.b_star * 12.741621 : record.ballistic_coefficient;
    satellite.srp_coefficient = record.srp_coefficient;

    // An unrecognised type string yields an osculating TEME state with the osculating mu and no
    // element set.
    if (!theory) {
        auto state = elements.to_cartesian(*epoch, frames::ReferenceFrame::TEME,
                                           elements::earth_mu_for_element_theory(KeplerianType::Osculating));
        if (!state) return std::unexpected(state.error().message());
        return std::move(satellite).with_cartesian_state(std::move(*state));
    }
    elements::TLE set;
    set.id = uuid::new_v4();
    // Every converted set gets this same catalogue number and a fresh random id, so two
    // conversions of one record differ in id.
    set.satellite_number = 99999;
    set.ephemeris_type = elements::ephemeris_type_code(*theory);
    set.keplerian_type = *theory;
    set.name = record.satellite_name;
    set.epoch = *epoch;
    set.semi_major_axis = elements.semi_major_axis;
    set.eccentricity = elements.eccentricity;
    set.inclination = elements.inclination;
    set.raan = elements.ascending_node;
    set.argument_of_perigee = elements.argument_of_periapsis;
    set.mean_anomaly = elements.mean_anomaly;
    set.mu = elements::earth_mu_for_element_theory(*theory);
    set.force_terms.mean_motion_dot = record.mean_motion_dot;
    set.force_terms.mean_motion_dot_dot = record.mean_motion_dot_dot;
    // XP sets take the ballistic and solar-pressure coefficients as force terms; the other
    // theories take B* and leave agom unset.
    set.force_terms.b_term = xp ? record.ballistic_coefficient : record.b_star;
    if (xp) set.force_terms.agom = record.srp_coefficient;
    return std::move(satellite).with_tle(std::move(set));
}

}  // namespace tarvelo::bodies
