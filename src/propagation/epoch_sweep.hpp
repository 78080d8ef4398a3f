#pragma once
// One propagator evaluated at many epochs on the worker pool: the epochs are cut
// into blocks, each block gets its own evaluator (its own copy of any evaluation
// state) and runs its epochs in order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "parallel/pool.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation::detail {

inline constexpr std::size_t sweep_block = 64;

// The states at `epochs` in input order, or the failure of the first epoch (in
// input order) that fails. `make_evaluator()` gives a callable mapping one epoch to
// std::expected<CartesianState, PropagationError>; blocks past a known failure are skipped.
template <typename MakeEvaluator>
[[nodiscard]] std::expected<std::vector<elements::CartesianState>, PropagationError> sweep_epochs(
    std::span<const time::ModifiedJulianDate> epochs, MakeEvaluator&& make_evaluator) {
    const std::size_t n = epochs.size();
    const std::size_t blocks = (n + sweep_block - 1) / sweep_block;
    std::vector<elements::CartesianState> states(n);
    std::vector<std::optional<PropagationError>> failures(blocks);
    std::atomic<std::size_t> first_failed{n};
    parallel::parallel_for(blocks, [&](std::size_t b) {
        const std::size_t begin = b * sweep_block;
        const std::size_t end = std::min(n, begin + sweep_block);
        if (begin > first_failed.load(std::memory_order_relaxed)) return;
        auto evaluate = make_evaluator();
        for (std::size_t i = begin; i < end; ++i) {
            auto state = evaluate(epochs[i]);
            if (!state) {
                failures[b] = std::move(state.error());
                std::size_t seen = first_failed.load(std::memory_order_relaxed);
                while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
                return;
            }
            states[i] = std::move(*state);
        }
    });
    const std::size_t failed = first_failed.load();
    if (failed < n) return std::unexpected(std::move(*failures[failed / sweep_block]));
    return states;
}

}  // namespace tarvelo::propagation::detail
