/*
 * Computes residuals in two phases. prepare_residual_inputs sorts observation indices by epoch and
 * converts each observation to TEME in parallel. evaluate_residuals then walks that sorted set
 * against one satellite and scatters the results back to the caller's order. When the satellite's
 * cache or source can be read without change, states come from the original through
 * get_state_at_epoch_shared. Otherwise a clone takes the changes; it is limited to the window and
 * cached first when a numerical step exists. get_residuals_per_observation and get_residual skip
 * the sorting and work on a plain clone.
 */
#include "bodies/satellite/observation_residuals.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

#include "bodies/satellite/numerical_cache.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

constexpr auto TEME = frames::ReferenceFrame::TEME;

const ModifiedJulianDate& epoch_of(const Observation& o) { return o.topocentric_state.epoch; }

// Read-only evaluation serves when the cache covers the span, or when no cache exists and the
// source answers without a cache worth building (SGP4-XP, or PPT3 alone).
bool reads_shared(const Satellite& s, const ResidualInputs& in) {
    // A non-empty cache decides alone: shared reads are allowed only if it covers the whole
    // observation span.
    if (s.ephemeris && !s.ephemeris->states.empty())
        return s.cache_covers(*in.first_epoch, *in.last_epoch);
    // A cache that exists but holds no states never allows shared reads.
    if (s.ephemeris) return false;
    // With no cache at all, only an SGP4-XP source, or a PPT3 source without SGP4, is read shared.
    return (s.sgp4 && s.sgp4->is_xp()) || (!s.sgp4 && s.ppt3);
}

}  // namespace

std::expected<ResidualInputs, std::string> prepare_residual_inputs(const std::vector<Observation>& observations) {
    ResidualInputs in;
    in.count = observations.size();
    in.order.resize(observations.size());
    std::iota(in.order.begin(), in.order.end(), std::uint64_t{0});
    std::stable_sort(in.order.begin(), in.order.end(), [&](std::uint64_t a, std::uint64_t b) {
        return epoch_of(observations[a]) < epoch_of(observations[b]);
    });
    // in_order stays true only if the sort moved nothing. For example, order {0,1,2} keeps it,
    // while {1,0,2} clears it and forces the unsort in evaluate_residuals.
    for (std::size_t k = 0; k < in.order.size(); ++k) in.in_order = in.in_order && in.order[k] == k;

    std::mutex failure_lock;
    std::optional<std::string> failure;
    std::atomic<bool> stop{false};
    // Worker k converts the k-th observation in epoch order, so converted is already sorted. The
    // first failing worker to take the lock keeps its text and sets stop, and workers that see
    // stop return empty slots without converting. Which failure is reported therefore depends on
    // scheduling.
    auto converted = parallel::parallel_map<std::optional<Observation>>(observations.size(), [&](std::size_t k) {
        if (stop.load(std::memory_order_relaxed)) return std::optional<Observation>{};
        auto teme = observations[in.order[k]].to_teme();
        if (teme) return std::optional<Observation>(std::move(*teme));
        const std::lock_guard lock(failure_lock);
        if (!failure) failure = teme.error().message();
        stop = true;
        return std::optional<Observation>{};
    });
    if (failure) return std::unexpected(*failure);
    in.observations.reserve(converted.size());
    // Every slot holds a value here. An empty slot can only come from stop, and stop is set only
    // together with failure, which returned above.
    for (auto& o : converted) in.observations.push_back(std::move(*o));
    // Empty input leaves both epochs unset, and evaluate_residuals returns an empty result for
    // that.
    if (!observations.empty()) {
        in.first_epoch = epoch_of(observations[in.order.front()]);
        in.last_epoch = epoch_of(observations[in.order.back()]);
    }
    return in;
}

std::expected<std::vector<ObservationResidual>, std::string> evaluate_residuals(const Satellite& satellite,
                                                                                const ResidualInputs& in) {
    if (!in.first_epoch) return std::vector<ObservationResidual>{};
    const bool shared = reads_shared(satellite, in);
    std::optional<Satellite> copy;
    if (!shared) {
        // A single observation gets no cache step, so it is evaluated on a full clone instead of
        // caching a zero-length window.
        const auto step = in.count < 2 ? std::nullopt : numerical_cache_step(satellite, *in.first_epoch, *in.last_epoch);
        if (!step) {
            copy = satellite.clone();
        } else {
            copy = satellite.clone_for_window(*in.first_epoch, *in.last_epoch);
            auto cached = copy->cache_ephemeris(*in.first_epoch, *in.last_epoch, *step, TEME);
            if (!cached) return std::unexpected(cached.error().message());
        }
    }

    std::vector<ObservationResidual> residuals;
    residuals.reserve(in.observations.size());
    std::optional<std::string> residual_failure;
    for (const Observation& o : in.observations) {
        auto state = shared ? satellite.get_state_at_epoch_shared(epoch_of(o), TEME)
                            : copy->get_state_at_epoch(epoch_of(o), TEME);
        if (!state) return std::unexpected(state.error().message());
        // After the first residual failure, later observations are still propagated so that a
        // propagation failure can still be returned. They are no longer turned into residuals.
        if (residual_failure) continue;
        auto residual = ObservationResidual::from_expected_state(o, *state);
        if (!residual)
            residual_failure = residual.error().message();
        else
            residuals.push_back(std::move(*residual));
    }
    if (residual_failure) return std::unexpected(*residual_failure);
    if (in.in_order) return residuals;

    std::vector<std::optional<ObservationResidual>> slots(in.count);
    // Position k in epoch order goes back to the caller's index order[k]. For example, with order
    // {2,0,1}, residuals[0] lands in slot 2.
    for (std::size_t k = 0; k < residuals.size(); ++k) slots[in.order[k]] = std::move(residuals[k]);
    std::vector<ObservationResidual> out;
    out.reserve(slots.size());
    for (auto& slot : slots) {
        if (!slot) return std::unexpected(std::string("missing residual after unsort"));
        out.push_back(std::move(*slot));
    }
    return out;
}

std::expected<std::vector<ObservationResidual>, std::string> get_residuals(const Satellite& satellite,
                                                                           const std::vector<Observation>& observations) {
    auto inputs = prepare_residual_inputs(observations);
    if (!inputs) return std::unexpected(inputs.error());
    return evaluate_residuals(satellite, *inputs);
}

std::vector<std::variant<ObservationResidual, std::string>> get_residuals_per_observation(
    const Satellite& satellite, const std::vector<Observation>& observations) {
    // One clone is reused for every observation. Each failure is recorded in that observation's
    // slot, and the loop moves on.
    Satellite copy = satellite.clone();
    std::vector<std::variant<ObservationResidual, std::string>> out;
    out.reserve(observations.size());
    for (const Observation& o : observations) {
        auto teme = o.to_teme();
        if (!teme) {
            out.emplace_back(teme.error().message());
            continue;
        }
        auto state = copy.get_state_at_epoch(epoch_of(*teme), TEME);
        if (!state) {
            out.emplace_back(state.error().message());
            continue;
        }
        auto residual = ObservationResidual::from_expected_state(*teme, *state);
        if (residual)
            out.emplace_back(std::move(*residual));
        else
            out.emplace_back(residual.error().message());
    }
    return out;
}

std::expected<ObservationResidual, std::string> get_residual(const Satellite& satellite,
                                                             const Observation& observation) {
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error().message());
    Satellite copy = satellite.clone();
    auto state = copy.get_state_at_epoch(epoch_of(*teme), TEME);
    if (!state) return std::unexpected(state.error().message());
    auto residual = ObservationResidual::from_expected_state(*teme, *state);
    if (!residual) return std::unexpected(residual.error().message());
    return std::move(*residual);
}

}  // namespace tarvelo::bodies
