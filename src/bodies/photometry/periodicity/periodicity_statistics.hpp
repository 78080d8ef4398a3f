#pragma once
// Three scores of a trial period of a light curve: the folded string length (smaller is
// better), the Gregory-Loredo log odds of a periodic piecewise-constant curve against a
// constant one, and the quasi-periodic Gaussian-process log likelihood over white noise (both
// larger is better). Each scan evaluates its periods on the worker pool and returns one
// (period, score) pair per period in the order given.
// References: Dworetsky, MNRAS 203 (1983) 917 (string length); Gregory & Loredo, ApJ 398 (1992)
// 146; Rasmussen & Williams, Gaussian Processes for Machine Learning (2006), ch. 2 and 4.
#include <cstddef>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "bodies/photometry/periodicity/light_curve.hpp"

namespace tarvelo::bodies {

using PeriodScores = std::vector<std::pair<double, double>>;

// ln 1e-300, the floor of every logarithm of a non-positive quantity here.
inline constexpr double log_floor = -690.7755278982137;

[[nodiscard]] PeriodScores string_length_scan(const std::vector<double>& periods, const LightCurve& curve);
[[nodiscard]] double string_length(double period, const LightCurve& curve);

struct GregoryLoredoInputs {
    std::size_t model_count;  // how many bin counts are tried
    const LightCurve* curve;
    std::size_t min_bins;  // both ends inclusive, at most 16
    std::size_t max_bins;
    std::vector<double> ln_gamma_halves;  // ln_gamma(j / 2), j = 0 .. n
    double log_prior;                     // -ln(model_count)
    double constant_evidence;             // log likelihood of the constant model
    double look_elsewhere;                // ln max(number of trial periods, 1)
};

[[nodiscard]] PeriodScores gregory_loredo_scan(const std::vector<double>& periods, const GregoryLoredoInputs& in);

struct QuasiPeriodicGpInputs {
    Eigen::MatrixXd lags;      // t_i - t_j
    Eigen::MatrixXd envelope;  // signal_variance exp(-lag^2 / (2 length_scale^2))
    Eigen::VectorXd centred;   // magnitudes minus their mean
    double length_scale;
    double harmonic_scale;
    double signal_variance;
    double noise_variance;
    double baseline;  // the white-noise log likelihood subtracted from every score
};

// A covariance that cannot be factorised scores -inf for that period.
[[nodiscard]] PeriodScores quasi_periodic_gp_scan(const QuasiPeriodicGpInputs& in, const std::vector<double>& periods);

// Lanczos (g = 7, nine coefficients), with the reflection formula below 0.5.
[[nodiscard]] double ln_gamma(double x);

}  // namespace tarvelo::bodies
