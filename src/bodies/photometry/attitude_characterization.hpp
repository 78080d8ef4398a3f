#pragma once
#include <optional>

namespace tarvelo::bodies {

// The result of a satellite-stability characterization run on a brightness record.
struct AttitudeCharacterization {
    std::optional<double> period;    // detected rotation period [s]; absent when none was detected
    std::optional<double> log_odds;  // log Bayes factor of the best period [nats]; Bayesian methods only
    bool is_stable = true;           // no period detected
};

}  // namespace tarvelo::bodies
