/*
 * Checks the inputs, then runs the zero-revolution Gauss solve and wraps its state, if any, in a
 * list.
 */
#include "estimation/iod/multi_rev_gauss.hpp"

#include "eop/time_conversion.hpp"
#include "estimation/iod/gauss.hpp"

namespace tarvelo::estimation {

std::expected<std::vector<elements::CartesianState>, std::string> MultiRevGaussIOD::solve() const {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    const auto span = eop::elapsed_seconds(observations[2].epoch, observations[0].epoch);
    if (!span) return std::unexpected(span.error().message());
    // Requires t3 - t1 > 0; a NaN span also fails here.
    if (!(*span > 0.0)) return std::unexpected("first observation must precede third");
    if (max_revs != 0)
        return std::unexpected(
            "multi-revolution Gauss for positive revolution counts is not implemented; use max_revs = 0 or a "
            "refinement-seeded long-arc workflow");
    std::vector<elements::CartesianState> out;
    // A failed Gauss solve gives an empty list, not an error; its text is dropped.
    if (auto state = GaussIOD::solve(observations, max_iterations, mu)) out.push_back(std::move(*state));
    return out;
}

}  // namespace tarvelo::estimation
