/*
 * Builds and caches the estimator's working copy of its observations.
 * ensure_normalized_observations stores the TEME list once, and ensure_measurement_cache calls it
 * first and then flattens each observation's weighted measurements into one value vector, one
 * weight vector, and per-observation sizes and offsets. The remaining helpers find epoch bounds
 * and handle right-ascension angles near the ±π seam.
 */
#include "estimation/batch_least_squares/measurement_layout.hpp"

#include <numbers>

#include "bodies/sensor/measurement_channels.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

std::expected<std::vector<bodies::Observation>, std::string> teme_observations_in_time_order(
    const BatchLeastSquares& bls) {
    // Every item runs to the end so that the failure reported is the first in time order.
    using Converted = std::expected<bodies::Observation, std::string>;
    const auto& input = *bls.observations;
    // Slot k holds the k-th observation in time order, so the scan below meets failures in time
    // order no matter which worker finished first.
    auto converted = parallel::parallel_map<std::optional<Converted>>(bls.time_order.size(), [&](std::size_t k) {
        auto teme = input[bls.time_order[k]].to_teme();
        return std::optional<Converted>(teme ? Converted(std::move(*teme)) : std::unexpected(teme.error().message()));
    });
    std::vector<bodies::Observation> list;
    list.reserve(converted.size());
    for (auto& c : converted) {
        // Returns at the first failed slot, which is the earliest failing observation, and
        // discards every later conversion.
        if (!*c) return std::unexpected((*c).error());
        list.push_back(std::move(**c));
    }
    return list;
}

std::expected<void, std::string> ensure_normalized_observations(BatchLeastSquares& bls) {
    // An existing list is kept as it is, so repeated calls convert only once.
    if (bls.normalized_observations) return {};
    auto list = teme_observations_in_time_order(bls);
    if (!list) return std::unexpected(list.error());
    bls.normalized_observations = std::move(*list);
    return {};
}

std::expected<void, std::string> ensure_measurement_cache(BatchLeastSquares& bls) {
    // The four caches are built together, so if any one is missing all four are rebuilt from the
    // normalized list.
    if (bls.measurements && bls.weights && bls.measurement_sizes && bls.measurement_offsets) return {};
    if (auto ok = ensure_normalized_observations(bls); !ok) return ok;
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");
    std::vector<double> values;
    std::vector<double> weights;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> offsets;
    for (const auto& o : *bls.normalized_observations) {
        const auto terms = bodies::weighted_measurements(o);
        // The offset is taken before appending, so it marks where this observation's values start.
        // Sizes 2 and 3 give offsets 0 and 2 and a vector of 5 entries.
        offsets.push_back(values.size());
        sizes.push_back(terms.values.size());
        values.insert(values.end(), terms.values.begin(), terms.values.end());
        weights.insert(weights.end(), terms.weights.begin(), terms.weights.end());
    }
    bls.measurements = Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
    bls.weights = Eigen::Map<const Eigen::VectorXd>(weights.data(), static_cast<Eigen::Index>(weights.size()));
    bls.measurement_sizes = std::move(sizes);
    bls.measurement_offsets = std::move(offsets);
    return {};
}

std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> observation_epoch_bounds(
    const std::vector<bodies::Observation>& observations) {
    if (observations.empty()) return std::nullopt;
    auto first = observations.front().epoch();
    auto last = first;
    for (const auto& o : observations) {
        // Both bounds use only operator<, so the result does not depend on the list's order.
        if (o.epoch() < first) first = o.epoch();
        if (last < o.epoch()) last = o.epoch();
    }
    return std::pair{first, last};
}

void wrap_right_ascension_residuals(Eigen::VectorXd& r, const std::vector<std::size_t>& sizes,
                                    const std::vector<bodies::Observation>& normalized) {
    std::size_t offset = 0;
    // The offset grows by each observation's size, so it always points at that observation's first
    // entry, where a right ascension sits when present. The loop stops at the shorter of the two
    // lists, and the range check keeps a short r from being indexed past its end.
    for (std::size_t i = 0; i < normalized.size() && i < sizes.size(); ++i) {
        if (has_right_ascension(normalized[i]) && sizes[i] > 0 && offset < static_cast<std::size_t>(r.size()))
            r[static_cast<Eigen::Index>(offset)] = wrap_signed_angle(r[static_cast<Eigen::Index>(offset)]);
        offset += sizes[i];
    }
}

double unwrap_toward(double predicted, double measured) {
    return measured - (wrap_positive_angle(measured - predicted + std::numbers::pi) - std::numbers::pi);
}

}  // namespace tarvelo::estimation
