// The extended and unscented filters' predict and update algebra on a linear-Gaussian model, where
// both must equal the Kalman filter: filterpy's KalmanFilter on the same model
// (scripts/filters/linear_kalman_oracle.py) at every step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/sigma_points.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::FilterState;
using estimation::FilterStepResult;

// N is the state size and M the measurement size of the fixture model.
constexpr int N = 6, M = 3;

// One step of the fixture: the measurement, the predicted and updated moments, the innovation, S,
// the gain and the NIS.
struct Reference {
    Eigen::VectorXd z, predicted_x, y, updated_x;
    Eigen::MatrixXd predicted_p, s, k, updated_p;
    double nis = 0.0;
};

struct Model {
    Eigen::MatrixXd f, h, q, r, p0;
    Eigen::VectorXd x0;
    std::vector<Reference> steps;
};

// Reads the fixture rows in order through the cursor `at`: F, H, Q, R, x0, P0, then step blocks
// until the rows run out. With N = 6 and M = 3, each step block takes 26 rows.
Model read_model() {
    const auto rows = test::estimation_fixture_rows("linear_kalman.txt");
    std::size_t at = 0;
    // Checks the row width, copies `size` values out of the row, and advances the cursor.
    const auto vector = [&](int size) {
        EXPECT_EQ(rows[at].size(), static_cast<std::size_t>(size)) << "row " << at;
        return Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(rows[at++].data(), size));
    };
    const auto matrix = [&](int height, int width) {
        Eigen::MatrixXd m(height, width);
        for (int i = 0; i < height; ++i) m.row(i) = vector(width);
        return m;
    };
    // Braced initialisers run left to right, so F, H, Q, R and x0 are read in file order. P0,
    // which follows x0 in the file, is read separately on the next line.
    Model model{matrix(N, N), matrix(M, N), matrix(N, N), matrix(M, M), {}, vector(N), {}};
    model.p0 = matrix(N, N);
    while (at < rows.size()) {
        Reference r;
        r.z = vector(M);
        r.predicted_x = vector(N);
        r.predicted_p = matrix(N, N);
        r.y = vector(M);
        r.s = matrix(M, M);
        r.k = matrix(N, M);
        r.updated_x = vector(N);
        r.updated_p = matrix(N, N);
        // The NIS is stored as a one-element row.
        r.nis = vector(1)[0];
        model.steps.push_back(r);
    }
    return model;
}

// Each element must agree with the reference to 1e-12 of its own scale.
constexpr double RELATIVE = 1e-12;

// |got - want| within RELATIVE of each element's natural scale `scale(i, j)`.
template <typename Scale>
void expect_close(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want, Scale scale, const std::string& what) {
    // An ASSERT here leaves only this helper; the caller's test carries on.
    ASSERT_EQ(got.rows(), want.rows()) << what;
    ASSERT_EQ(got.cols(), want.cols()) << what;
    for (Eigen::Index i = 0; i < want.rows(); ++i)
        for (Eigen::Index j = 0; j < want.cols(); ++j)
            EXPECT_NEAR(got(i, j), want(i, j), RELATIVE * scale(i, j)) << what << " (" << i << ", " << j << ")";
}

// Scales: a state element by its magnitude, a covariance element by sqrt(P_ii P_jj), an
// innovation by the measurement plus its sigma, a gain element by sqrt(P_ii / S_jj) (state sigma
// per measurement sigma), the NIS by itself.
void expect_step(const FilterStepResult& got, const Reference& want, const std::string& label) {
    // The returned lambdas hold references into `want`, which outlives every check below.
    const auto state_scale = [](const Eigen::VectorXd& x) {
        return [&x](Eigen::Index i, Eigen::Index) { return std::abs(x[i]); };
    };
    const auto covariance_scale = [](const Eigen::MatrixXd& p) {
        return [&p](Eigen::Index i, Eigen::Index j) { return std::sqrt(p(i, i) * p(j, j)); };
    };
    expect_close(got.pre_fit_state.state_vector, want.predicted_x, state_scale(want.predicted_x),
                 label + " predicted x");
    expect_close(got.pre_fit_state.covariance, want.predicted_p, covariance_scale(want.predicted_p),
                 label + " predicted P");
    // The innovation can be near zero, so it is scaled by the measurement plus its sigma instead.
    // For example, z = 5 and S = 4 give a scale of 7.
    expect_close(got.innovation, want.y,
                 [&](Eigen::Index i, Eigen::Index) { return std::abs(want.z[i]) + std::sqrt(want.s(i, i)); },
                 label + " innovation");
    expect_close(got.innovation_covariance, want.s, covariance_scale(want.s), label + " S");
    expect_close(got.kalman_gain, want.k,
                 [&](Eigen::Index i, Eigen::Index j) { return std::sqrt(want.predicted_p(i, i) / want.s(j, j)); },
                 label + " gain");
    expect_close(got.post_fit_state.state_vector, want.updated_x, state_scale(want.updated_x),
                 label + " updated x");
    expect_close(got.post_fit_state.covariance, want.updated_p, covariance_scale(want.updated_p),
                 label + " updated P");
    // The NIS is checked relative to its own value.
    EXPECT_NEAR(got.innovation_chi_squared, want.nis, RELATIVE * want.nis) << label << " NIS";
    // Every fixture step must pass the filter's acceptance.
    EXPECT_TRUE(got.accepted) << label;
}

TEST(KalmanAlgebra, ExtendedAndUnscentedEqualTheKalmanFilterOnALinearModel) {
    const Model model = read_model();
    ASSERT_EQ(model.steps.size(), 10u);
    // Both maps are affine about x0. fly has Jacobian F and measure has Jacobian H, so the
    // extended linearisation is exact and the unscented moments are exact.
    const auto fly = [&](const Eigen::VectorXd& x) { return Eigen::VectorXd(model.x0 + model.f * (x - model.x0)); };
    const auto measure = [&](const Eigen::VectorXd& x) { return Eigen::VectorXd(model.h * (x - model.x0)); };
    const estimation::SigmaPointParameters alpha_one{1.0, 2.0, 0.0};

    // Both filters start from the same prior, and each carries its own posterior from step to
    // step.
    FilterState extended{test::T0, model.x0, model.p0};
    FilterState unscented = extended;
    for (std::size_t k = 0; k < model.steps.size(); ++k) {
        const auto& want = model.steps[k];
        const std::string step = " step " + std::to_string(k);

        const auto e_predicted = estimation::extended_prediction(extended, test::T0, fly(extended.state_vector),
                                                                 model.f, model.q);
        // The innovation is formed here from the predicted state and handed to extended_update
        // along with H and R.
        const Eigen::VectorXd y = want.z - measure(e_predicted.state.state_vector);
        const auto e_step = estimation::extended_update(e_predicted.state, model.h, y, model.r, std::nullopt);
        ASSERT_TRUE(e_step) << e_step.error();
        expect_step(*e_step, want, "extended" + step);
        extended = e_step->post_fit_state;

        // Sigma points are drawn from the previous posterior, flown through fly and reduced to
        // moments; Q is then added to the covariance.
        const auto prior_points = estimation::generate_sigma_points(unscented.state_vector, unscented.covariance,
                                                                    alpha_one);
        ASSERT_TRUE(prior_points) << prior_points.error();
        std::vector<Eigen::VectorXd> flown;
        for (const auto& chi : prior_points->points) flown.push_back(fly(chi));
        const auto moments = estimation::unscented_moments(*prior_points, unscented.state_vector, flown);
        const FilterState u_predicted{test::T0, moments.mean, moments.covariance + model.q};
        // The cloud is drawn again from the predicted moments before the update, as the filter does.
        const auto points = estimation::generate_sigma_points(u_predicted.state_vector, u_predicted.covariance,
                                                              alpha_one);
        ASSERT_TRUE(points) << points.error();
        std::vector<Eigen::VectorXd> images;
        for (const auto& chi : points->points) images.push_back(measure(chi));
        // The update maps the redrawn cloud through measure and compares it with z.
        const auto u_step = estimation::unscented_update(u_predicted, *points, images, want.z, model.r, false,
                                                         std::nullopt, std::nullopt);
        ASSERT_TRUE(u_step) << u_step.error();
        expect_step(*u_step, want, "unscented" + step);
        // C = Σ Wc e dᵀ is P Fᵀ on a linear model: what the smoother reads.
        const Eigen::MatrixXd cross = unscented.covariance * model.f.transpose();
        expect_close(moments.cross_covariance, cross,
                     [&](Eigen::Index i, Eigen::Index j) {
                         return std::sqrt(unscented.covariance(i, i) * moments.covariance(j, j));
                     },
                     "unscented cross-covariance" + step);
        unscented = u_step->post_fit_state;
    }
}

}  // namespace
