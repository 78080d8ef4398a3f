#pragma once
// Predicted measurements of a candidate orbit in the layout of measurement_layout.hpp, the
// weighted cost of a trial, and the propagation aids used while one orbit is evaluated at many
// epochs: an ephemeris over the observation span for numerical candidates, the advance of the
// SGP4-XP integration cache before parallel work, and one shared force table.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// Writes the observation's predicted channels into `output`; the right ascension is taken to
// the turn nearest the measured one. May advance the satellite's last state.
[[nodiscard]] std::expected<void, std::string> predicted_measurement_row(const bodies::Observation& observation,
                                                                         bodies::Satellite& satellite,
                                                                         std::span<const double> measured,
                                                                         std::span<double> output);

// Fills `predicted` for every normalised observation from a copy of the candidate.
[[nodiscard]] std::expected<void, std::string> predict_measurements(BatchLeastSquares& bls,
                                                                    const bodies::Satellite& candidate);

// Observations per chunk of per-observation parallel work: one chunk per worker.
[[nodiscard]] std::size_t chunk_length(std::size_t n);

// Predicts all entries from `satellite` into `output` (length m) in chunks on the pool, each on
// its own copy; the first failure in chunk order.
[[nodiscard]] std::expected<void, std::string> predict_in_chunks(const BatchLeastSquares& bls,
                                                                 const bodies::Satellite& satellite,
                                                                 Eigen::VectorXd& output);

// Osculating output only: caches the satellite's ephemeris over [first, last] at its
// Gauss-Jackson 8 step, unless it already covers the span or cannot be stepped.
[[nodiscard]] std::expected<void, std::string> ensure_trial_ephemeris(elements::KeplerianType output,
                                                                      const time::ModifiedJulianDate& first,
                                                                      const time::ModifiedJulianDate& last,
                                                                      bodies::Satellite& satellite);

// Extends an SGP4-XP satellite's integration cache to the observation farthest from its
// element-set epoch, so that copies made afterwards all carry it. An observation (or an
// element-set epoch) that cannot be taken to UTC is left out.
void prewarm_xp_cache(bodies::Satellite& satellite, const std::vector<bodies::Observation>& observations);

// Σ w r² of the candidate; may cache an ephemeris on the candidate.
[[nodiscard]] std::expected<double, std::string> trial_cost(BatchLeastSquares& bls, bodies::Satellite& candidate);

// Precomputes Sun, Moon and Earth rotation from the first observation to one step past the
// reference epoch and installs the table into the current estimate's integrator.
[[nodiscard]] std::expected<void, std::string> install_shared_force_table(BatchLeastSquares& bls,
                                                                          const time::ModifiedJulianDate& reference);

}  // namespace tarvelo::estimation
