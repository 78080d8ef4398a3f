#pragma once
// The Rauch-Tung-Striebel backward pass over an unscented filter's step records, each of which
// carries its prediction's prior/predicted cross-covariance. Reference: Särkkä, "Unscented
// Rauch-Tung-Striebel smoother", IEEE TAC 53(3), 2008.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {

// The smoothed state of record k from the smoothed state of record k + 1: G = C_{k+1} P̄_{k+1}⁻¹,
// x^s_k = x_k + G·(x^s_{k+1} - x̄_{k+1}) (L wrapped), P^s_k = P_k + G (P^s_{k+1} - P̄_{k+1}) Gᵀ.
// Nothing when P̄_{k+1} cannot be factored.
[[nodiscard]] std::optional<FilterState> rts_step(const FilterStepResult& record, const FilterStepResult& next,
                                                  const FilterState& smoothed_next);

// Smoothed states of records [first, N), first included, in time order; nothing when a
// predicted covariance cannot be factored.
[[nodiscard]] std::optional<std::vector<FilterState>> rts_smooth(const std::vector<FilterStepResult>& steps,
                                                                 std::size_t first);

}  // namespace tarvelo::estimation
