/*
 * Groups observations by identifier and decides for each identifier whether its deliveries agree.
 * The same overloads compare nested structures field by field with ==, and identical_deliveries
 * combines them for a whole observation. settle turns one identifier's delivery list into accepted
 * or conflicting entries. dedupe_observation_deliveries collects each list either by scanning
 * pairs, for small inputs, or through a hash map. Both paths visit identifiers in first-seen
 * order, so they produce the same output.
 */
#include "estimation/tracklets/tracklet_formation_deliveries.hpp"

#include <random>
#include <string_view>
#include <unordered_map>

#include "common/fnv1a.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;

// Up to this many observations the grouping scans pairs instead of building a map.
constexpr std::size_t MAP_THRESHOLD = 32;

// Every comparison uses ==, so a NaN anywhere in a state makes two states unequal, even when they
// are bit-identical copies.
bool same(const elements::CartesianState& a, const elements::CartesianState& b) {
    return a.epoch == b.epoch && a.position == b.position && a.velocity == b.velocity &&
           a.acceleration == b.acceleration && a.reference_frame == b.reference_frame;
}

bool same(const bodies::SensorConstraints& a, const bodies::SensorConstraints& b) {
    return a.maximum_target_angle == b.maximum_target_angle && a.minimum_sun_angle == b.minimum_sun_angle &&
           a.minimum_earth_angle == b.minimum_earth_angle && a.minimum_moon_angle == b.minimum_moon_angle &&
           a.maximum_range == b.maximum_range && a.allow_target_eclipse == b.allow_target_eclipse &&
           a.allow_sensor_eclipse == b.allow_sensor_eclipse && a.minimum_duration == b.minimum_duration;
}

// Two absent values are equal, a present and an absent one differ, and two present ones compare
// all three fields.
bool same(const std::optional<bodies::SensorSteeringConstraints>& a,
          const std::optional<bodies::SensorSteeringConstraints>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->slew_rate == b->slew_rate && a->settle_time == b->settle_time && a->setup_time == b->setup_time);
}

bool same(const bodies::Sensor& a, const bodies::Sensor& b) {
    return a.id == b.id && a.name == b.name && a.angular_noise == b.angular_noise && a.range_noise == b.range_noise &&
           a.range_rate_noise == b.range_rate_noise && a.angular_rate_noise == b.angular_rate_noise &&
           a.tdoa_noise == b.tdoa_noise && a.fdoa_noise == b.fdoa_noise &&
           a.angular_resolution == b.angular_resolution && same(a.steering_constraints, b.steering_constraints) &&
           same(a.constraints, b.constraints);
}

bool same(const elements::TopocentricState& a, const elements::TopocentricState& b) {
    const auto& x = a.elements;
    const auto& y = b.elements;
    return a.epoch == b.epoch && x.right_ascension == y.right_ascension && x.declination == y.declination &&
           x.range == y.range && x.range_rate == y.range_rate && x.right_ascension_rate == y.right_ascension_rate &&
           x.declination_rate == y.declination_rate && a.reference_frame == b.reference_frame &&
           same(a.origin_state, b.origin_state);
}

bool same(const std::optional<bodies::SignalMeasurement>& a, const std::optional<bodies::SignalMeasurement>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (same(a->second_origin_state, b->second_origin_state) && a->tdoa == b->tdoa && a->fdoa == b->fdoa &&
                  a->transmission_frequency == b->transmission_frequency);
}

// FNV-1a from a start state drawn once per process, so that which identifiers share a bucket
// changes from process to process; the map's order is never read, so no result depends on it.
struct KeyedHash {
    std::size_t operator()(std::string_view text) const {
        // The function-local static is initialised once per process, so every call in that process
        // hashes with the same key. The key joins two draws into the low and high halves of a
        // 64-bit value.
        static const std::uint64_t key = std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32);
        return static_cast<std::size_t>(fnv1a::add_text(fnv1a::OFFSET_BASIS ^ key, text));
    }
};

// Appends the verdict for one identifier: its first delivery, or all of them when any differs.
void settle(const std::vector<const Observation*>& deliveries, DeduplicatedDeliveries& out) {
    // Each later delivery is compared only against the first. A delivery containing a NaN never
    // matches, so such an identifier with two or more deliveries always ends up in conflicting.
    for (std::size_t k = 1; k < deliveries.size(); ++k) {
        if (!identical_deliveries(*deliveries.front(), *deliveries[k])) {
            // The whole list goes in, including the first delivery, so no version of a disagreeing
            // identifier is accepted.
            out.conflicting.insert(out.conflicting.end(), deliveries.begin(), deliveries.end());
            return;
        }
    }
    out.accepted.push_back(deliveries.front());
}

}  // namespace

bool identical_deliveries(const Observation& a, const Observation& b) {
    return same(a.sensor, b.sensor) && same(a.topocentric_state, b.topocentric_state) &&
           same(a.signal_measurement, b.signal_measurement) && a.visual_magnitude == b.visual_magnitude &&
           a.radar_cross_section == b.radar_cross_section && a.observed_satellite_id == b.observed_satellite_id &&
           a.expected_satellite_id == b.expected_satellite_id;
}

DeduplicatedDeliveries dedupe_observation_deliveries(const std::vector<Observation>& observations) {
    DeduplicatedDeliveries out;
    const std::size_t n = observations.size();
    std::vector<const Observation*> deliveries;
    // Small inputs avoid the map. Each identifier is settled when its first occurrence is met,
    // after its later occurrences have been gathered by a forward scan.
    if (n <= MAP_THRESHOLD) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& id = observations[i].id;
            bool seen = false;
            // An earlier observation with the same identifier means this identifier was already
            // settled, so this observation is skipped.
            for (std::size_t j = 0; j < i && !seen; ++j) seen = observations[j].id == id;
            if (seen) continue;
            // assign reuses the buffer's capacity across identifiers instead of allocating a new
            // list for each.
            deliveries.assign(1, &observations[i]);
            for (std::size_t j = i + 1; j < n; ++j) {
                if (observations[j].id == id) deliveries.push_back(&observations[j]);
            }
            settle(deliveries, out);
        }
        return out;
    }
    // The map's iteration order is never used: identifiers are visited in first-seen order.
    std::unordered_map<std::string_view, std::vector<const Observation*>, KeyedHash> by_id;
    std::vector<std::string_view> first_seen;
    // Reserves for the worst case where every identifier is distinct, so inserting never rehashes.
    by_id.reserve(n);
    for (const auto& observation : observations) {
        // try_emplace default-constructs an empty list only on first sight. inserted is then true,
        // which records the first-seen order.
        auto [it, inserted] = by_id.try_emplace(observation.id);
        if (inserted) first_seen.push_back(it->first);
        it->second.push_back(&observation);
    }
    for (const std::string_view id : first_seen) settle(by_id.at(id), out);
    return out;
}

}  // namespace tarvelo::estimation
