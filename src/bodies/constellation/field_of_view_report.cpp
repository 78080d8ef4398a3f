/*
 * Finds which constellation members lie within an angular threshold of a ground sensor's pointing
 * direction at one epoch. The site's earth-fixed position is built in ITRF and converted to the
 * requested frame when needed. Members are visited in sorted key order, and each gets a state at
 * the epoch in that frame, a line of sight from the site, and an angle against the unit vector
 * built from the pointing right ascension and declination. Members whose state fails are collected
 * instead of ending the call, so the report fails only when every member failed.
 */
#include "bodies/constellation/field_of_view_report.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"

namespace tarvelo::bodies {

std::expected<FieldOfViewReport, std::string> field_of_view_report(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch,
    const elements::TopocentricElements& sensor_direction, double angular_threshold,
    const Constellation& constellation, frames::ReferenceFrame frame) {
    const auto x = site.to_earth_fixed();
    // The site starts with zero velocity in the earth-fixed frame, and the frame conversion below
    // supplies any velocity it has elsewhere.
    CartesianState observer{epoch, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                            frames::ReferenceFrame::ITRF};
    if (frame != frames::ReferenceFrame::ITRF) {
        auto converted = observer.to_reference_frame(frame, PerformancePriority::Balanced);
        if (!converted) return std::unexpected(converted.error().message());
        observer = std::move(*converted);
    }
    if (!sensor_direction.right_ascension || !sensor_direction.declination)
        return std::unexpected("sensor direction requires right ascension and declination");
    const double a = *sensor_direction.right_ascension, d = *sensor_direction.declination;
    const double bx = std::cos(d) * std::cos(a), by = std::cos(d) * std::sin(a), bz = std::sin(d);
    const double b_norm = std::sqrt(bz * bz + (bx * bx + by * by));

    FieldOfViewReport report{epoch, observer.position, sensor_direction, angular_threshold, frame, {}};
    // A real catalogue holds decayed sets: a member without a state at the epoch is left out and
    // named, and only a catalogue of which no member has one is refused.
    std::vector<std::string> failed;
    std::string first_failure;
    const std::vector<std::string> keys = constellation.sorted_keys();
    for (const auto& id : keys) {
        const Satellite& member = constellation.satellites.at(id);
        const auto* arc = member.ephemeris.get();
        // The arc counts as covering the epoch with both ends inclusive. Otherwise the member is
        // propagated on a clone, which leaves the stored member untouched.
        const bool spans = arc && !arc->states.empty() && arc->states.front().epoch <= epoch &&
                           epoch <= arc->states.back().epoch;
        std::expected<CartesianState, PropagationError> state =
            spans ? member.get_state_at_epoch_shared(epoch, frame) : member.clone().get_state_at_epoch(epoch, frame);
        if (!state) {
            // Only the first error text is kept. It feeds the warning and becomes the result when
            // every member fails.
            if (failed.empty()) first_failure = state.error().message();
            failed.push_back(id);
            continue;
        }
        const elements::CartesianVector l = state->position - observer.position;
        const double rho2 = l.x * l.x + l.y * l.y;
        const double range = std::sqrt(rho2 + l.z * l.z);
        // atan2 puts ra in (-pi, pi] and, with a non-negative second argument, dec in [-pi/2,
        // pi/2].
        const double ra = std::atan2(l.y, l.x), dec = std::atan2(l.z, std::sqrt(rho2));
        std::optional<double> range_rate;
        if (state->velocity) {
            const auto& v = *state->velocity;
            // A missing observer velocity counts as zero, so the rate is then the member's own
            // velocity along the line of sight.
            const auto o = observer.velocity.value_or(elements::CartesianVector{});
            range_rate = ((v.z - o.z) * l.z + ((v.x - o.x) * l.x + (v.y - o.y) * l.y)) / range;
        }
        const double ux = std::cos(dec) * std::cos(ra), uy = std::cos(dec) * std::sin(ra), uz = std::sin(dec);
        const double u_norm = std::sqrt(uz * uz + (ux * ux + uy * uy));
        // Rounding can push the cosine just past ±1, for example to 1.0000000002, where acos gives
        // NaN. The clamp makes that 1, an angle of 0.
        const double c = std::clamp((uz * bz + (ux * bx + uy * by)) / (u_norm * b_norm), -1.0, 1.0);
        // The comparison is negated so that a NaN angle is dropped. With a threshold of 0.1 rad,
        // an angle of 0.05 is kept and 0.12 is skipped.
        if (!(std::acos(c) <= angular_threshold)) continue;
        elements::TopocentricElements direction;
        direction.range = range;
        direction.range_rate = range_rate;
        direction.right_ascension = ra;
        direction.declination = dec;
        report.candidates.push_back({id, direction});
    }
    if (!failed.empty()) {
        // With 3 keys, 3 failures return the first error and 1 failure only warns. An empty
        // constellation has no failures and returns an empty report.
        if (failed.size() == keys.size()) return std::unexpected(first_failure);
        TARVELO_WARN(dispatch::LOG_TARGET, "Field of view at {}: left out {} satellites without a state there: {} ({})",
                     epoch.to_iso(), failed.size(), dispatch::named_members(failed), first_failure);
    }
    return report;
}

}  // namespace tarvelo::bodies
