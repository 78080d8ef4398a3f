#pragma once
// Whether the burn that the single-manoeuvre search found happened. A burn before the first
// observation can absorb any error of the a priori, so the best probe always shows a velocity
// change, real or not. It stands only when both hold (each at the 99 % point of its χ²):
// - the observations reject the a priori as their own orbit: the fit without a burn, propagated
//   back to the a priori's epoch, differs from it by more than the two covariances allow (the
//   cost that weighing the a priori with its stated covariance adds to that fit, linearised);
// - the velocity change exceeds its own uncertainty: the fit's and the a priori's velocity
//   covariances at the burn epoch, both carried by the fit's transition.
// A false manoeuvre costs an operator as much as a missed one, so an undecided case reports none.
#include <expected>
#include <string>

#include "elements/cartesian_vector.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

inline constexpr char MANEUVER_NEEDS_COVARIANCE[] =
    "estimate_maneuver needs the a-priori satellite's covariance: without it a burn before the first observation "
    "cannot be told apart from an error of the a-priori state; attach one with with_covariance(), or take the "
    "current_estimate of a solved fit, which carries that fit's covariance";

// The 99 % points of χ² with 6, 3 and 1 degrees of freedom (scipy.stats.chi2.ppf(0.99, k)).
inline constexpr double CHI2_99_6 = 16.811893829770927;
inline constexpr double CHI2_99_3 = 11.344866730144373;
inline constexpr double CHI2_99_1 = 6.6348966010212145;

struct BurnVerdict {
    bool significant = false;
    double a_priori_distance = 0.0;  // Mahalanobis² of the a priori against the fit without a burn (6 dof)
    double burn_distance = 0.0;      // Mahalanobis² of the velocity change (3 dof)
    Eigen::Matrix3d delta_v_covariance = Eigen::Matrix3d::Zero();  // of the velocity change, RIC [km²/s²]
    BatchLeastSquares no_burn_fit;   // the observations fitted without a burn, from the post-burn orbit
};

// The verdict on a burn at `burn_epoch` into the orbit `post_burn` (the search's converged fit of
// the observations, all after the burn), whose velocity change against the a priori is `delta_v`
// (km/s, RIC of the a priori). Fails when the a priori has no covariance, or with the text of a
// fit or propagation that fails.
[[nodiscard]] std::expected<BurnVerdict, std::string> judge_burn(const BatchLeastSquares& bls,
                                                                 const bodies::Satellite& post_burn,
                                                                 const time::ModifiedJulianDate& burn_epoch,
                                                                 const elements::CartesianVector& delta_v);

}  // namespace tarvelo::estimation
