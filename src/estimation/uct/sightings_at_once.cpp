#include "estimation/uct/sightings_at_once.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <Eigen/Geometry>

#include "eop/time_conversion.hpp"
#include "estimation/tracklets/great_circle_motion_model.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double DUPLICATE_SIGMAS = 3.0;
constexpr double SAME_OBSERVER_KM = 1e-3;
// How far a detection's observer may lie from the position drawn between two detections of
// another track of its sensor on either side of it: a ground site's path bends from that line by
// 2 m over 20 s between them and by 0.4 km over five minutes.
constexpr double SAME_TRACKING_SITE_KM = 1.0;

// The angle [rad] between a's and b's lines of sight; none where either lacks its angles.
std::optional<double> angle_between(const bodies::Observation& a, const bodies::Observation& b) {
    const auto& ea = a.topocentric_state.elements;
    const auto& eb = b.topocentric_state.elements;
    if (!ea.right_ascension || !ea.declination || !eb.right_ascension || !eb.declination) return std::nullopt;
    const Eigen::Vector3d ua = line_of_sight(*ea.right_ascension, *ea.declination);
    const Eigen::Vector3d ub = line_of_sight(*eb.right_ascension, *eb.declination);
    return std::atan2(ua.cross(ub).norm(), ua.dot(ub));
}

// Whether a and b, of one sensor at one instant, are one object's detection delivered twice.
bool duplicates(const bodies::Observation& a, const bodies::Observation& b) {
    const auto angle = angle_between(a, b);
    if (!angle) return true;
    const auto& ea = a.topocentric_state.elements;
    const auto& eb = b.topocentric_state.elements;
    if (*angle > DUPLICATE_SIGMAS * (angular_noise_of(a) + angular_noise_of(b))) return false;
    const auto& na = a.sensor.range_noise;
    const auto& nb = b.sensor.range_noise;
    if (!ea.range || !eb.range || !na || !nb || !(*na > 0.0) || !(*nb > 0.0)) return true;
    return std::abs(*ea.range - *eb.range) <= DUPLICATE_SIGMAS * (*na + *nb);
}

}  // namespace

double sigmas_apart(const bodies::Observation& a, const bodies::Observation& b) {
    const auto angle = angle_between(a, b);
    if (!angle) return 0.0;
    const double sigmas = *angle / std::max(angular_noise_of(a), angular_noise_of(b));
    const auto& ea = a.topocentric_state.elements;
    const auto& eb = b.topocentric_state.elements;
    const auto& na = a.sensor.range_noise;
    const auto& nb = b.sensor.range_noise;
    if (!ea.range || !eb.range || !na || !nb || !(*na > 0.0) || !(*nb > 0.0)) return sigmas;
    return std::hypot(sigmas, (*ea.range - *eb.range) / std::max(*na, *nb));
}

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
    const auto by_epoch = [](const bodies::Observation* x, const bodies::Observation* y) {
        return x->epoch() < y->epoch();
    };
    std::vector<std::vector<const bodies::Observation*>> ordered;
    for (const auto& track : tracks) {
        auto& out = ordered.emplace_back();
        for (const auto& o : track) out.push_back(&o);
        std::ranges::sort(out, by_epoch);
    }
    // Whether a detection of `inner` lies strictly inside the extent of `outer` and was made by
    // outer's sensor: the same id, and where outer's observer stood at that instant (its position
    // drawn between outer's detections on either side, since a ground site turns with the Earth).
    const auto reaches_into = [&by_epoch](const std::vector<const bodies::Observation*>& inner,
                                          const std::vector<const bodies::Observation*>& outer) {
        for (const bodies::Observation* o : inner) {
            if (o->sensor.id != outer.front()->sensor.id) return false;
            const auto after = std::ranges::upper_bound(outer, o, by_epoch);
            if (after == outer.begin() || after == outer.end() || (*(after - 1))->epoch() == o->epoch()) continue;
            const bodies::Observation* before = *(after - 1);
            const auto step = eop::elapsed_seconds((*after)->epoch(), before->epoch());
            const auto into = eop::elapsed_seconds(o->epoch(), before->epoch());
            if (!step || !into || !(*step > 0.0)) continue;
            const Eigen::Vector3d from = before->topocentric_state.origin_state.position.to_eigen();
            const Eigen::Vector3d to = (*after)->topocentric_state.origin_state.position.to_eigen();
            const Eigen::Vector3d there = from + (*into / *step) * (to - from);
            if ((o->topocentric_state.origin_state.position.to_eigen() - there).norm() <= SAME_TRACKING_SITE_KM)
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = i + 1; j < ordered.size(); ++j)
            if (!ordered[i].empty() && !ordered[j].empty() && reaches_into(ordered[i], ordered[j]) &&
                reaches_into(ordered[j], ordered[i]))
                return true;
    return false;
}

}  // namespace tarvelo::estimation
