#pragma once
// Whether a light curve shows a rotation period (tumbling) or not (stable), by one of three
// periodograms; only the observations passed in are used. Results are reproducible from run to
// run and independent of the number of workers (fixed generators, results in period order).
#include <expected>
#include <string>
#include <vector>

#include "bodies/photometry/attitude_characterization.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::bodies {

// String length: a period is reported when its folded curve is shorter than a shuffled
// baseline divided by threshold_odds_ratio. No log odds.
[[nodiscard]] std::expected<AttitudeCharacterization, std::string> characterize_stability(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double threshold_odds_ratio);

// Gregory-Loredo binned-phase odds, marginalised over 2 to 12 bins; needs 14 samples.
[[nodiscard]] std::expected<AttitudeCharacterization, std::string> characterize_stability_gregory_loredo(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double log_odds_threshold);

// Quasi-periodic Gaussian process over at most 600 samples, 200 coarse and at most 800
// refinement periods, with a look-elsewhere penalty; needs 10 samples. When the samples span
// less than min_period no squared-exponential length scale lies in [min_period, span], and no
// period is reported (log odds 0).
[[nodiscard]] std::expected<AttitudeCharacterization, std::string> characterize_stability_quasi_periodic_gp(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double log_odds_threshold);

}  // namespace tarvelo::bodies
