/*
 * Checks rts_smooth against smoothed means and covariances read from a fixture of a six-state
 * linear-Gaussian model. The first six rows hold the transition matrix F; each step then takes 28
 * rows: pre-fit mean and covariance, post-fit mean and covariance, then the expected smoothed mean
 * and covariance.
 */
#include <gtest/gtest.h>

#include <vector>

#include "estimation/filters/rts_smoother.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::estimation;

// On a linear-Gaussian model the backward pass equals pykalman's KalmanFilter.smooth.
TEST(RtsSmoother, EqualsPykalmanOnALinearGaussianModel) {
    const auto rows = test::estimation_fixture_rows("rts_smoother.txt");
    constexpr int n = 6;
    std::size_t at = 0;
    // Each call consumes six rows from the shared cursor `at`, so the order of the calls below has
    // to match the fixture layout.
    const auto matrix = [&] {
        Eigen::MatrixXd m(n, n);
        for (int i = 0; i < n; ++i) m.row(i) = Eigen::Map<const Eigen::RowVectorXd>(rows[at++].data(), n);
        return m;
    };
    const auto vector = [&] { return Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(rows[at++].data(), n)); };
    const Eigen::MatrixXd f = matrix();
    std::vector<FilterStepResult> steps;
    std::vector<FilterState> expected;
    // Each pass reads one full step of 28 rows until the rows run out.
    while (at < rows.size()) {
        FilterStepResult r;
        r.pre_fit_state.state_vector = vector();
        r.pre_fit_state.covariance = matrix();
        r.post_fit_state.state_vector = vector();
        r.post_fit_state.covariance = matrix();
        FilterState s;
        s.state_vector = vector();
        s.covariance = matrix();
        expected.push_back(s);
        steps.push_back(r);
    }
    ASSERT_EQ(steps.size(), 12u);
    // The cross covariance of step k is P(k-1 | k-1)·Fᵀ; step 0 has no predecessor and keeps its
    // default value.
    for (std::size_t k = 1; k < steps.size(); ++k)
        steps[k].cross_covariance = steps[k - 1].post_fit_state.covariance * f.transpose();
    const auto smoothed = rts_smooth(steps, 0);
    ASSERT_TRUE(smoothed);
    ASSERT_EQ(smoothed->size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const auto& got = (*smoothed)[k];
        for (int i = 0; i < n; ++i) {
            // State errors are judged against each element's expected 1-sigma, with a floor to
            // avoid a zero tolerance when a variance is zero.
            const double scale = std::sqrt(expected[k].covariance(i, i));
            EXPECT_NEAR(got.state_vector[i], expected[k].state_vector[i], 1e-10 * std::max(scale, 1e-300))
                << "step " << k << " element " << i;
        }
        // Covariances are compared as a whole, relative to the largest expected entry.
        EXPECT_LE((got.covariance - expected[k].covariance).cwiseAbs().maxCoeff(),
                  1e-10 * expected[k].covariance.cwiseAbs().maxCoeff())
            << "step " << k;
    }
    // From a later anchor the pass returns only the tail, equal to the full pass there.
    const auto tail = rts_smooth(steps, 9);
    ASSERT_TRUE(tail);
    // Anchoring at 9 of 12 steps returns steps 9, 10 and 11.
    ASSERT_EQ(tail->size(), 3u);
    EXPECT_EQ((*tail)[0].state_vector, (*smoothed)[9].state_vector);
}

}  // namespace
