/*
 * Sets up and maintains the batch least-squares record: it orders observations by epoch, provides
 * setters that keep caches consistent with the problem, and summarises the last solve. Every
 * setter that changes the problem or the parameter vector calls reset, so caches built for an old
 * layout are never reused. set_allow_radial_delta_v is the only setter that keeps them.
 */
#include "estimation/batch_least_squares/batch_least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvelo::estimation {

using time::ModifiedJulianDate;
using time::TimeSystem;

// Each epoch is converted to TAI once, before sorting, so most comparisons are plain field
// compares. An epoch that fails the conversion stays in its own system.
std::vector<std::size_t> sort_observation_indices_by_epoch(const std::vector<bodies::Observation>& observations) {
    std::vector<ModifiedJulianDate> keys;
    keys.reserve(observations.size());
    for (const auto& o : observations) {
        auto tai = o.epoch().to_system(TimeSystem::TAI);
        keys.push_back(tai ? *tai : o.epoch());
    }
    // Keys that failed the TAI conversion keep their own system; bridge them when possible.
    const auto less = [&](std::size_t i, std::size_t j) {
        const auto& a = keys[i];
        const auto& b = keys[j];
        // Same system: compare whole days first, then nanoseconds within the day.
        if (a.time_system == b.time_system)
            return a.days != b.days ? a.days < b.days : a.nanoseconds < b.nanoseconds;
        // Mixed systems: b is converted into a's system on each comparison. If that also fails, b
        // is compared as stored through ModifiedJulianDate's operator<.
        auto converted = b.to_system(a.time_system);
        return a < (converted ? *converted : b);
    };
    std::vector<std::size_t> order(observations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps observations with equal epochs in the caller's order.
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

BatchLeastSquares BatchLeastSquares::create(std::vector<bodies::Observation> observations,
                                            const bodies::Satellite& a_priori) {
    BatchLeastSquares bls;
    // time_order is built before the list is moved into the shared pointer, because the sort reads
    // the vector itself.
    bls.time_order = sort_observation_indices_by_epoch(observations);
    bls.observations = std::make_shared<const std::vector<bodies::Observation>>(std::move(observations));
    bls.a_priori = a_priori;
    bls.current_estimate = a_priori;
    bls.output_type = a_priori.tle ? a_priori.tle->keplerian_type : elements::KeplerianType::MeanKozaiGP;
    return bls;
}

void BatchLeastSquares::reset() {
    // Clearing every cache makes the next solve rebuild its measurements, weights and Jacobian.
    // Clearing stepping makes the next iterate start fresh from the a priori.
    current_estimate = a_priori;
    normalized_observations.reset();
    measurements.reset();
    weights.reset();
    measurement_sizes.reset();
    measurement_offsets.reset();
    predicted.reset();
    jacobian.reset();
    normal_matrix.reset();
    original_weights.reset();
    iteration_count = 0;
    converged = false;
    termination_reason.reset();
    weighted_rms.reset();
    solve_epoch.reset();
    maneuver_epoch.reset();
    delta_v.reset();
    rejected.clear();
    stepping = false;
}

void BatchLeastSquares::set_a_priori(const bodies::Satellite& satellite) {
    a_priori = satellite;
    reset();
}

void BatchLeastSquares::set_observations(std::vector<bodies::Observation> list) {
    time_order = sort_observation_indices_by_epoch(list);
    observations = std::make_shared<const std::vector<bodies::Observation>>(std::move(list));
    reset();
}

void BatchLeastSquares::set_output_type(elements::KeplerianType type) {
    output_type = type;
    reset();
}

void BatchLeastSquares::set_estimate_drag(bool on) {
    estimate_drag = on;
    reset();
}

void BatchLeastSquares::set_estimate_srp(bool on) {
    estimate_srp = on;
    reset();
}

void BatchLeastSquares::set_estimate_maneuver(bool on) {
    estimate_maneuver = on;
    // Turning drag and SRP off leaves only the six orbital parameter kinds.
    if (on) {
        estimate_drag = false;
        estimate_srp = false;
    }
    reset();
}

void BatchLeastSquares::set_allow_radial_delta_v(bool on) {
    allow_radial_delta_v = on;
    // The penalty follows the flag: 0 when radial Δv is allowed, 1e12 when it is not.
    // parameter_kinds does not read either value.
    radial_delta_v_penalty = on ? 0.0 : 1e12;
}

std::vector<int> BatchLeastSquares::parameter_kinds() const {
    // The orbital kinds always come first. With drag and SRP both on the result is {0..7} (eight
    // entries); with SRP alone it is {0..5, 7}.
    std::vector<int> kinds{0, 1, 2, 3, 4, 5};
    if (estimate_drag) kinds.push_back(6);
    if (estimate_srp) kinds.push_back(7);
    return kinds;
}

std::optional<double> BatchLeastSquares::rms() const {
    // Residuals are recomputed at the current estimate on every call.
    auto all = residuals();
    if (!all) return std::nullopt;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < all->size(); ++i) {
        if (is_rejected(i)) continue;
        // A detection that constrains no position (range rate only) is skipped, not counted as 0.
        const auto v = dominant_residual((*all)[i]);
        if (!v) continue;
        sum += *v * *v;
        ++count;
    }
    // Gives none instead of dividing by zero when every observation is rejected or none has a
    // range or closure value.
    if (count == 0) return std::nullopt;
    // Example: active residuals of 3 km and 4 km give sqrt((9 + 16) / 2) ≈ 3.54 km.
    return std::sqrt(sum / static_cast<double>(count));
}

std::vector<std::string> BatchLeastSquares::rejected_observation_ids() const {
    std::vector<std::string> ids;
    // Walks the caller's order, so ids come back in input order.
    for (std::size_t i = 0; i < observations->size(); ++i)
        if (is_rejected(i)) ids.push_back((*observations)[i].id);
    return ids;
}

}  // namespace tarvelo::estimation
