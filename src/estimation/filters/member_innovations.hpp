#pragma once
// The per-member work of the ensemble and particle filters on the worker pool: propagation of
// every member to a common epoch, and every member's innovation against one observation.
// Results come back in member order, each a value or that member's failure text, so that the
// outcome does not depend on the worker count.
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

using MemberResults = std::vector<std::expected<Eigen::VectorXd, std::string>>;

// Each member (Cartesian TEME vector, optionally with drag and SRP coefficients) flown from t0
// to t1 on a copy of `template_satellite`; a failure reads "{label} {index}: {text}".
[[nodiscard]] MemberResults propagate_members(const bodies::Satellite& template_satellite,
                                              const std::vector<Eigen::VectorXd>& members,
                                              const time::ModifiedJulianDate& t0, const time::ModifiedJulianDate& t1,
                                              bool estimate_drag, bool estimate_srp, const std::string& label);

// z - h(x_k) per member at `epoch` (right ascension wrapped into [-π, π)); a member whose model
// fails or predicts another count than m carries "{label} {index}: ..." instead.
[[nodiscard]] MemberResults member_innovations(const std::vector<Eigen::VectorXd>& members,
                                               const time::ModifiedJulianDate& epoch,
                                               const bodies::Observation& observation, Eigen::Index m,
                                               const std::string& label);

}  // namespace tarvelo::estimation
