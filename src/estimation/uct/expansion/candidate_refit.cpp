#include "estimation/uct/expansion/candidate_refit.hpp"

#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"

namespace tarvelo::estimation {

namespace {
// Expansion adds a few observations to a fit that already converged: ten steps are plenty, and a
// refit that needs more is a sign the additions do not belong.
constexpr std::uint64_t REFIT_MAX_ITERATIONS = 10;
}  // namespace

ObservationIndex index_observations(std::span<const bodies::Observation> observations) {
    ObservationIndex index;
    index.reserve(observations.size());
    for (const auto& o : observations) index.try_emplace(o.id, &o);
    return index;
}

std::optional<CandidateFit> refit_orbit(const bodies::Satellite& a_priori,
                                        std::vector<bodies::Observation> observations) {
    auto solver = BatchLeastSquares::create(std::move(observations), a_priori);
    solver.max_iterations = REFIT_MAX_ITERATIONS;
    solver.set_output_type(elements::KeplerianType::Osculating);
    solver.reset();
    if (!solver.solve() || solver.termination_reason != BLSTerminationReason::Converged) return std::nullopt;
    const double wrms = solver.weighted_rms.value_or(0.0);
    return CandidateFit{fitted_satellite(solver), solver.weighted_rms ? wrms * wrms : 0.0};
}

}  // namespace tarvelo::estimation
