/*
 * Groups observations sharing an epoch, sensor and observer position into collections with a
 * boresight and field of view, and associates a collection with a catalog of expected states. make
 * averages the lines of sight into a boresight and doubles the widest angle from it. group keys
 * observations by exact epoch and sensor before calling make. associate_catalog prefilters states
 * by the view cone and grades each observation against each remaining state in parallel.
 * assign_associations then pairs observations and satellites one to one, best tier first and
 * lowest score first.
 */
#include "bodies/sensor/observation_collection.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "common/constants.hpp"
#include "common/log.hpp"
#include "common/uuid.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

constexpr const char* target = "tarvelo::estimation::observation_collection";
constexpr double one_degree = 0.017453292519943295;

bool same_position(const elements::CartesianVector& a, const elements::CartesianVector& b) {
    // Exact comparison: observer positions must be equal value for value, with no tolerance.
    return a.x == b.x && a.y == b.y && a.z == b.z;  // NaN never matches
}

// Works for vectors of any length; the clamp guards acos against rounding past ±1, but a zero
// vector still yields NaN.
double separation_angle(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::acos(std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0));
}

}  // namespace

std::expected<ObservationCollection, ObservationError> ObservationCollection::make(
    std::vector<Observation> observations) {
    // An empty list fails, so a collection always has a first observation to compare against.
    if (observations.empty()) return std::unexpected(ObservationError("observations list cannot be empty"));
    const Observation& first = observations.front();
    for (const Observation& o : observations) {
        if (o.epoch() != first.epoch())
            return std::unexpected(ObservationError("all observations in a collection must share an epoch"));
        if (o.sensor.id != first.sensor.id)
            return std::unexpected(ObservationError("all observations in a collection must share a sensor"));
        if (!same_position(o.topocentric_state.origin_state.position, first.topocentric_state.origin_state.position))
            return std::unexpected(
                ObservationError("all observations in a collection must share an observer position"));
    }
    std::vector<Eigen::Vector3d> lines;
    // Observations with no observed direction take no part in the boresight or the field of view.
    for (const Observation& o : observations)
        if (const auto u = o.topocentric_state.elements.observed_direction()) lines.push_back(u->to_eigen());

    // The boresight stays along +x when no line exists or the mean vanishes, e.g. two opposite
    // lines that average to zero.
    Eigen::Vector3d boresight(1.0, 0.0, 0.0);
    if (!lines.empty()) {
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const auto& u : lines) mean += u;
        mean /= static_cast<double>(lines.size());
        const double length = mean.norm();
        // Testing length squared also rejects lengths so small that their square underflows to
        // zero.
        if (length * length > 0.0 && std::isfinite(length)) boresight = mean / length;
    }
    double widest = 0.0;
    for (const auto& u : lines) {
        const double theta = separation_angle(u, boresight);
        if (std::isfinite(theta)) widest = std::max(widest, theta);
    }

    ObservationCollection out;
    out.epoch = first.epoch();
    out.sensor_position = first.topocentric_state.origin_state.position;
    out.sensor_direction = elements::CartesianVector::from_eigen(boresight);
    // The full cone angle; a single line gives 0, and in_view then falls back to its one-degree
    // floor.
    out.field_of_view = 2.0 * widest;
    out.observations = std::move(observations);
    out.id = uuid::new_v4();
    return out;
}

// Epochs split into days, nanoseconds and time system, so equal instants in different time systems
// form separate groups. Output follows map key order. A group that make rejects, such as members
// with differing observer positions, is dropped without notice.
std::vector<ObservationCollection> ObservationCollection::group(std::vector<Observation> observations) {
    using Key = std::tuple<std::int64_t, std::int64_t, std::uint8_t, std::string>;
    std::map<Key, std::vector<Observation>> groups;
    for (Observation& o : observations) {
        const auto& e = o.epoch();
        groups[Key{e.days, e.nanoseconds, static_cast<std::uint8_t>(e.time_system), o.sensor.id}].push_back(
            std::move(o));
    }
    std::vector<ObservationCollection> out;
    for (auto& [key, members] : groups)
        if (auto collection = make(std::move(members))) out.push_back(std::move(*collection));
    return out;
}

// A position counts as in view when its angle from the boresight, seen from the sensor, is at most
// half the field of view but never under one degree; a position at the sensor gives NaN and is
// out.
bool ObservationCollection::in_view(const elements::CartesianVector& position) const {
    const double theta = separation_angle((position - sensor_position).to_eigen(), sensor_direction.to_eigen());
    // std::max keeps the floor when the field of view is NaN.
    return std::isfinite(theta) && theta <= std::max(one_degree, field_of_view / 2.0);
}

CollectionAssociationReport CollectionAssociationReport::make(std::vector<Observation> orphans,
                                                              std::vector<ObservationAssociation> associations,
                                                              std::vector<std::string> moving_satellite_ids) {
    return {uuid::new_v4(), std::move(orphans), std::move(associations), std::move(moving_satellite_ids)};
}

// Greedy one-to-one matching: tiers run High to Low, and within a tier the lowest score goes
// first, so any High pair beats every Medium one. Example in High: A–S2 0.1, A–S1 0.2, B–S2 0.3. A
// takes S2, then A–S1 and B–S2 are skipped, leaving S1 and B free for later tiers.
CollectionAssociationReport assign_associations(const std::vector<Observation>& observations,
                                                const std::vector<ScoredAssociation>& scored) {
    std::set<std::string> taken_observations;
    std::set<std::string> taken_satellites;
    std::vector<ObservationAssociation> kept;
    for (const AssociationConfidence tier :
         {AssociationConfidence::High, AssociationConfidence::Medium, AssociationConfidence::Low}) {
        std::vector<const ScoredAssociation*> candidates;
        for (const auto& s : scored)
            if (s.association.confidence == tier && !taken_observations.contains(s.association.observation_id) &&
                !taken_satellites.contains(s.association.satellite_id))
                candidates.push_back(&s);
        // strong_order gives a total order even with NaN scores, and stable_sort keeps the input
        // order among equal scores.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto* a, const auto* b) { return std::strong_order(a->score, b->score) < 0; });
        for (const auto* c : candidates) {
            const auto& a = c->association;
            // Rechecked because an earlier candidate of this same tier may have taken the
            // observation or the satellite.
            if (taken_observations.contains(a.observation_id) || taken_satellites.contains(a.satellite_id)) continue;
            taken_observations.insert(a.observation_id);
            taken_satellites.insert(a.satellite_id);
            kept.push_back(a);
        }
    }
    std::vector<Observation> orphans;
    // Orphans are matched by id, so observations sharing an id are kept or dropped together.
    for (const Observation& o : observations)
        if (!taken_observations.contains(o.id)) orphans.push_back(o);
    std::vector<std::string> moving;
    // Satellites paired at Medium or Low confidence are reported as moving.
    for (const auto& a : kept)
        if (a.confidence != AssociationConfidence::High) moving.push_back(a.satellite_id);
    return CollectionAssociationReport::make(std::move(orphans), std::move(kept), std::move(moving));
}

std::expected<CollectionAssociationReport, ObservationError> associate_catalog(
    const ObservationCollection& collection, const std::map<std::string, elements::CartesianState>& states) {
    TARVELO_DEBUG(target, "Associating cached collection {} with {} observations to {} states", collection.id,
                  collection.observations.size(), states.size());
    // The cone test of every state, without an arc cosine away from the cone's edge: cos(theta)
    // clearly above or below cos(limit) decides; within 1e-12 of it the exact test does.
    const double limit = std::max(one_degree, collection.field_of_view / 2.0);
    // Example: a 4 degree field of view gives a 2 degree limit, while a 1 degree field of view is
    // lifted to the 1 degree floor.
    const double edge = std::cos(limit);
    const Eigen::Vector3d b = collection.sensor_direction.to_eigen();
    const double b_norm = b.norm();
    std::vector<const std::pair<const std::string, elements::CartesianState>*> candidates;
    for (const auto& entry : states) {
        const Eigen::Vector3d r = (entry.second.position - collection.sensor_position).to_eigen();
        const double c = r.dot(b) / (r.norm() * b_norm);
        // With a limit of pi or more the shortcut is skipped and in_view decides; a NaN cosine is
        // neither clearly in nor clearly out, so in_view also decides, and it rejects NaN.
        const bool clearly_in = limit < constants::PI && c > edge + 1e-12;
        const bool clearly_out = c < edge - 1e-12;
        if (clearly_in || (!clearly_out && collection.in_view(entry.second.position))) candidates.push_back(&entry);
    }

    using Item = std::variant<std::vector<ScoredAssociation>, ObservationError>;
    // Each observation runs as its own task that only reads candidates. A failed residual or a
    // rejected grade skips that pair, but a failed TEME conversion becomes the task's error.
    auto items = parallel::parallel_map<Item>(collection.observations.size(), [&](std::size_t i) -> Item {
        const Observation& observation = collection.observations[i];
        auto teme = observation.to_teme();
        if (!teme) return teme.error();
        std::vector<ScoredAssociation> found;
        for (const auto* candidate : candidates) {
            auto residual = ObservationResidual::from_expected_state(*teme, candidate->second);
            if (!residual) continue;
            const auto grade = grade_residual(*residual);
            if (!grade) continue;
            found.push_back({{std::move(*residual), observation.id, candidate->first, grade->confidence}, grade->score});
        }
        return found;
    });
    std::vector<ScoredAssociation> all;
    for (auto& item : items) {
        // The first error in observation order fails the whole call and discards every scored
        // pair.
        if (auto* error = std::get_if<ObservationError>(&item)) return std::unexpected(*error);
        auto& found = std::get<std::vector<ScoredAssociation>>(item);
        std::move(found.begin(), found.end(), std::back_inserter(all));
    }
    return assign_associations(collection.observations, all);
}

}  // namespace tarvelo::bodies
