#pragma once
// A diagonal-only uncertainty: one-sigma values with the covariance type that says in which
// frame and parameterisation they are meant. A record for Python programs; no operation reads it.
#include <vector>

#include "elements/covariance_type.hpp"

namespace tarvelo::estimation {

struct Covariance {
    std::vector<double> sigmas;
    elements::CovarianceType covariance_type = elements::CovarianceType::Relative;
};

}  // namespace tarvelo::estimation
