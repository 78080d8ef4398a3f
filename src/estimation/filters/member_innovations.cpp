/*
 * Runs a per-member task over a vector of filter members on the worker pool: propagating each
 * member between two epochs, or forming each member's innovation against one observation.
 * per_member splits the indices into contiguous chunks, one parallel_for task per chunk. Each task
 * writes only its own slots of a pre-sized result vector, so results are in member order whatever
 * the thread count. A member that fails carries a "{label} {index}: {text}" string in its slot
 * instead of a vector.
 */
#include "estimation/filters/member_innovations.hpp"

#include <algorithm>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

// Consecutive chunks of ⌈N / workers⌉ members, one pool task each.
template <typename Item>
MemberResults per_member(std::size_t n, Item&& item) {
    // Every slot is filled with an empty error first, so the vector has its final size before any
    // task writes into it. The chunks cover 0 to n-1, so each slot is overwritten.
    MemberResults out(n, std::unexpected(std::string()));
    if (n == 0) return out;
    const std::size_t workers = std::max<std::size_t>(parallel::get_thread_count(), 1);
    // Example: 10 members on 4 workers give a chunk of 3 and 4 tasks covering [0,3), [3,6), [6,9)
    // and [9,10).
    const std::size_t chunk = std::max<std::size_t>((n + workers - 1) / workers, 1);
    parallel::parallel_for((n + chunk - 1) / chunk, [&](std::size_t c) {
        for (std::size_t k = c * chunk; k < std::min(n, (c + 1) * chunk); ++k) out[k] = item(k);
    });
    return out;
}

std::string failure(const std::string& label, std::size_t k, const std::string& text) {
    return label + " " + std::to_string(k) + ": " + text;
}

}  // namespace

MemberResults propagate_members(const bodies::Satellite& template_satellite, const std::vector<Eigen::VectorXd>& members,
                                const time::ModifiedJulianDate& t0, const time::ModifiedJulianDate& t1,
                                bool estimate_drag, bool estimate_srp, const std::string& label) {
    // One base satellite is built before the parallel section and shared read-only by all tasks;
    // each member gets its own satellite from it.
    const bodies::Satellite base = template_satellite.clone_cartesian_only();
    return per_member(members.size(), [&](std::size_t k) -> std::expected<Eigen::VectorXd, std::string> {
        auto satellite = satellite_with_state_vector(members[k], t0, base, estimate_drag, estimate_srp);
        if (!satellite) return std::unexpected(failure(label, k, satellite.error()));
        auto flown = propagate_state_vector(*satellite, t1, estimate_drag, estimate_srp);
        if (!flown) return std::unexpected(failure(label, k, flown.error()));
        return std::move(*flown);
    });
}

MemberResults member_innovations(const std::vector<Eigen::VectorXd>& members, const time::ModifiedJulianDate& epoch,
                                 const bodies::Observation& observation, Eigen::Index m, const std::string& label) {
    // The measured vector z is built once and shared by all members; only the model prediction
    // h(x_k) differs per member.
    const auto measured = bodies::weighted_measurements(observation);
    const Eigen::VectorXd z =
        Eigen::Map<const Eigen::VectorXd>(measured.values.data(), static_cast<Eigen::Index>(measured.values.size()));
    const bool ra = observation.topocentric_state.elements.right_ascension.has_value();
    return per_member(members.size(), [&](std::size_t k) -> std::expected<Eigen::VectorXd, std::string> {
        const auto h = bodies::measurement_partials(observation, cartesian_state_from_vector(members[k], epoch), false);
        if (!h) return std::unexpected(failure(label, k, h.error().message()));
        // Both the predicted and the measured lengths must equal m; otherwise the subtraction
        // below would mix vectors of different sizes.
        if (static_cast<Eigen::Index>(h->values.size()) != m || z.size() != m)
            return std::unexpected(failure(label, k, "observation residual vector length mismatch"));
        Eigen::VectorXd nu = z - Eigen::Map<const Eigen::VectorXd>(h->values.data(), m);
        // Right ascension, when present, is channel 0, so only that entry is wrapped; a raw
        // difference across the 0/2π seam would otherwise look like an innovation of almost 2π.
        if (ra) nu[0] = wrap_signed_angle(nu[0]);
        return nu;
    });
}

}  // namespace tarvelo::estimation
