#include "estimation/uct/sightings_at_once.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Geometry>

namespace tarvelo::estimation {
namespace {

constexpr double ARCSECOND = 4.848136811095359e-6;  // rad, the angular noise of a sensor that states none
constexpr double DUPLICATE_SIGMAS = 3.0;
constexpr double SAME_OBSERVER_KM = 1e-3;

double angular_noise_of(const bodies::Observation& o) {
    const auto& noise = o.sensor.angular_noise;
    return noise && std::isfinite(*noise) && *noise > 0.0 ? *noise : ARCSECOND;
}

// Whether a and b, of one sensor at one instant, are one object's detection delivered twice.
bool duplicates(const bodies::Observation& a, const bodies::Observation& b) {
    const auto& ea = a.topocentric_state.elements;
    const auto& eb = b.topocentric_state.elements;
    if (!ea.right_ascension || !ea.declination || !eb.right_ascension || !eb.declination) return true;
    const auto unit = [](double ra, double dec) {
        return Eigen::Vector3d(std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec));
    };
    const Eigen::Vector3d ua = unit(*ea.right_ascension, *ea.declination);
    const Eigen::Vector3d ub = unit(*eb.right_ascension, *eb.declination);
    const double angle = std::atan2(ua.cross(ub).norm(), ua.dot(ub));
    if (angle > DUPLICATE_SIGMAS * (angular_noise_of(a) + angular_noise_of(b))) return false;
    const auto& na = a.sensor.range_noise;
    const auto& nb = b.sensor.range_noise;
    if (!ea.range || !eb.range || !na || !nb || !(*na > 0.0) || !(*nb > 0.0)) return true;
    return std::abs(*ea.range - *eb.range) <= DUPLICATE_SIGMAS * (*na + *nb);
}

}  // namespace

bool seen_together(const bodies::Observation& a, const bodies::Observation& b) {
    if (a.epoch() != b.epoch() || a.sensor.id != b.sensor.id) return false;
    const auto& pa = a.topocentric_state.origin_state.position;
    const auto& pb = b.topocentric_state.origin_state.position;
    return (pa.to_eigen() - pb.to_eigen()).norm() <= SAME_OBSERVER_KM;
}

bool two_objects_at_once(const bodies::Observation& a, const bodies::Observation& b) {
    return seen_together(a, b) && !duplicates(a, b);
}

bool holds_two_objects_at_once(std::span<const bodies::Observation> observations) {
    std::vector<const bodies::Observation*> order;
    order.reserve(observations.size());
    for (const auto& o : observations) order.push_back(&o);
    std::ranges::sort(order, [](const bodies::Observation* a, const bodies::Observation* b) {
        if (a->epoch() != b->epoch()) return a->epoch() < b->epoch();
        return a->sensor.id < b->sensor.id;
    });
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size() && order[j]->epoch() == order[i]->epoch(); ++j)
            if (two_objects_at_once(*order[i], *order[j])) return true;
    return false;
}

bool holds_two_tracks_at_once(std::span<const std::span<const bodies::Observation>> tracks) {
    // Whether some detection of `inner` lies strictly between the first and last of `outer`.
    const auto reaches_into = [](std::span<const bodies::Observation> inner, std::span<const bodies::Observation> outer) {
        const auto by_epoch = [](const bodies::Observation& x, const bodies::Observation& y) {
            return x.epoch() < y.epoch();
        };
        const auto& first = *std::ranges::min_element(outer, by_epoch);
        const auto& last = *std::ranges::max_element(outer, by_epoch);
        return std::ranges::any_of(
            inner, [&](const bodies::Observation& o) { return first.epoch() < o.epoch() && o.epoch() < last.epoch(); });
    };
    for (std::size_t i = 0; i < tracks.size(); ++i)
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            if (tracks[i].empty() || tracks[j].empty()) continue;
            const auto& a = tracks[i].front();
            const auto& b = tracks[j].front();
            const auto& pa = a.topocentric_state.origin_state.position;
            const auto& pb = b.topocentric_state.origin_state.position;
            if (a.sensor.id != b.sensor.id || (pa.to_eigen() - pb.to_eigen()).norm() > SAME_OBSERVER_KM) continue;
            if (reaches_into(tracks[i], tracks[j]) && reaches_into(tracks[j], tracks[i])) return true;
        }
    return false;
}

}  // namespace tarvelo::estimation
