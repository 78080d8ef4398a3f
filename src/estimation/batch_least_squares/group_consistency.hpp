#pragma once
// Whether groups of observations (tracklets of one candidate orbit) are one object: each group
// must fit the orbit of the other groups within its noise. A joint fit alone cannot show a group
// of another object: the orbit bends toward it and spreads the misfit over every group.
#include <cstddef>
#include <span>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// The upper 0.1 % point of chi-square with k degrees of freedom (Wilson-Hilferty; slightly
// lenient at small k).
[[nodiscard]] double chi_square_upper_999(double k);

// The upper point of chi-square with k degrees of freedom at a tail probability in (0, 1e-3]
// (Wilson-Hilferty).
[[nodiscard]] double chi_square_upper(double k, double tail);

// The groups are consecutive runs of the solver's observations in the caller's order, group g
// ending before group_ends[g]. For each group, the predictive residual of its weighted channels,
// e_gᵀ (I − H_gg)⁻¹ e_g with H the hat matrix of the last linearisation, is its residual against
// the other groups' fit and that fit's uncertainty (the group left out, to first order, with no
// refit); it must lie within the upper tail of chi-square with the group's channel count: 0.1 %
// for up to three groups, 0.3 % / G for G groups beyond (a span of one object is not refused for
// holding many tracklets), scaled by the scatter the other groups show beyond their stated noise
// at the 0.1 % level (an orbit model that misses every tracklet of one object alike), or by
// `model_allowance` where that is larger (the caller's bound on the fit model's own error, as a
// factor on the chi-square point). A group the others cannot predict (I − H_gg singular), fewer
// than two groups, or a solver without a linearisation cannot be judged and pass.
[[nodiscard]] bool groups_fit_one_orbit(const BatchLeastSquares& solver, std::span<const std::size_t> group_ends,
                                        double model_allowance = 1.0);

}  // namespace tarvelo::estimation
