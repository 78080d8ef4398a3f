/*
 * Exercises the innovation-gate escalation in KalmanFilterCore. Gate outcomes fill a trailing
 * window. Once the window is full and the rejected share rises above 0.8, a rung multiplies the
 * covariance by 16 and empties the window, as long as the plausibility guard allows it; an episode
 * holds at most four rungs. The tests also cover the consistency history, short-arc window sizes,
 * the guard itself, covariance inflation, and the windowed nudge of the adaptive process-noise
 * scale with its parameter checks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "estimation/filters/kalman_common.hpp"

namespace {

using namespace tarvelo;
using estimation::InnovationGateEscalation;
using estimation::KalmanFilterCore;

// A chi-squared gate of 9 with the guard on, and a 6×6 covariance of 1e-6 except element (0,0).
// Inflation shows in that one element: a rung takes 1.0 to 16.0.
KalmanFilterCore gated_core(double a_variance = 1.0) {
    KalmanFilterCore core;
    core.innovation_gate_chi_squared = 9.0;
    core.guard_inflation = true;
    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(6, 6) * 1e-6;
    p(0, 0) = a_variance;
    core.state = estimation::FilterState{time::ModifiedJulianDate{}, Eigen::VectorXd::Zero(6), p};
    return core;
}

// Rejections are fed with statistic 20, above the gate of 9, and acceptances with 1.0. Rejections
// always come first, so the trailing window ends with the accepted ones.
void process(KalmanFilterCore& core, int rejected, int accepted) {
    for (int k = 0; k < rejected; ++k) core.evaluate_gate_escalation(false, 20.0);
    for (int k = 0; k < accepted; ++k) core.evaluate_gate_escalation(true, 1.0);
}

TEST(GateEscalation, RungFiresOnlyAboveTheTriggerOfAFullWindow) {
    KalmanFilterCore core = gated_core();
    process(core, 39, 0);
    EXPECT_EQ(core.escalation_rung_count, 0u);
    // The 40th sample fills the window at 40/40, which fires a rung. The rung empties the window,
    // so the next rung needs 40 fresh samples.
    process(core, 1, 0);  // 40 of 40
    EXPECT_EQ(core.escalation_rung_count, 1u);
    EXPECT_EQ(core.state->covariance(0, 0), 16.0);
    EXPECT_TRUE(core.rejection_window.empty());

    KalmanFilterCore edge = gated_core();
    // Eight acceptances, then 32 rejections, fill the window at exactly 32/40. The trigger needs
    // strictly more than 0.8.
    process(edge, 0, 8);
    process(edge, 32, 0);  // exactly 0.8: no rung
    EXPECT_EQ(edge.escalation_rung_count, 0u);
    // The 41st sample pushes out the oldest acceptance, leaving 33/40 = 0.825.
    process(edge, 1, 0);  // 33 of the trailing 40
    EXPECT_EQ(edge.escalation_rung_count, 1u);
}

TEST(GateEscalation, RungCapEpisodeEndAndGuard) {
    // Starting at 1e-3, four rungs reach 1e-3·16⁴ ≈ 65.5, well under the guard. The stop at four
    // comes from the rung cap.
    KalmanFilterCore core = gated_core(1e-3);
    for (int rung = 0; rung < 5; ++rung) process(core, 40, 0);
    EXPECT_EQ(core.escalation_rung_count, 4u);  // the fifth crossing only clears the window
    EXPECT_EQ(core.episode_rungs, 4u);
    process(core, 20, 20);  // ratio 0.5: the episode goes on
    EXPECT_EQ(core.episode_rungs, 4u);
    // 19 of 40 rejected (0.475) ends the episode, while 20 of 40 did not.
    process(core, 19, 21);
    EXPECT_EQ(core.episode_rungs, 0u);

    KalmanFilterCore guarded = gated_core(1e7);  // 16 x 1e7 km² exceeds 1e8
    // The guard refuses the rung but still empties the window.
    process(guarded, 40, 0);
    EXPECT_EQ(guarded.escalation_rung_count, 0u);
    EXPECT_TRUE(guarded.rejection_window.empty());
    EXPECT_EQ(guarded.state->covariance(0, 0), 1e7);
}

TEST(GateEscalation, WithoutAGateOnlyTheConsistencyHistoryFills) {
    KalmanFilterCore core = gated_core();
    // With no gate there is no rejection window. After 200 samples the history holds only the
    // latest 100.
    core.innovation_gate_chi_squared.reset();
    process(core, 200, 0);
    EXPECT_TRUE(core.rejection_window.empty());
    EXPECT_EQ(core.escalation_rung_count, 0u);
    EXPECT_EQ(core.consistency_history.size(), 100u);

    KalmanFilterCore views;
    // The NaN sample counts as a rejection but stays out of the mean, so the mean is the single
    // 2.0 and the fraction is 1/2.
    views.evaluate_gate_escalation(false, std::nan(""));
    views.evaluate_gate_escalation(true, 2.0);
    EXPECT_EQ(views.recent_normalized_nis_mean(), 2.0);
    EXPECT_EQ(views.recent_rejection_fraction(), 0.5);
    // A window of 0 is raised to 1, and the history is trimmed to match.
    views.set_consistency_window(0);
    EXPECT_EQ(views.consistency_window, 1u);
    EXPECT_EQ(views.consistency_history.size(), 1u);
}

TEST(GateEscalation, ShortArcWindowsAndPlausibility) {
    // The window is a quarter of the sample count, floored to 4 and capped at 40: 19 gives 4, 20
    // gives 5, and 1000 gives 40.
    for (const auto& [n, w] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 4}, {10, 4}, {19, 4}, {20, 5}, {100, 25}, {160, 40}, {1000, 40}})
        EXPECT_EQ(InnovationGateEscalation::for_short_arc(n).window, w) << n;
    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(6, 6) * 0.01;
    // A 0.01 diagonal scaled by 16 gives 0.16, which passes. Scaling by 26, shrinking by 0.5, a
    // 5×5 matrix and a negative diagonal element each fail.
    EXPECT_TRUE(estimation::inflation_stays_plausible(p, 16.0));
    EXPECT_FALSE(estimation::inflation_stays_plausible(p, 26.0));  // af variance 0.26
    EXPECT_FALSE(estimation::inflation_stays_plausible(p, 0.5));
    EXPECT_FALSE(estimation::inflation_stays_plausible(p.topLeftCorner(5, 5), 1.0));
    p(5, 5) = -1e-30;
    EXPECT_FALSE(estimation::inflation_stays_plausible(p, 1.0));
}

TEST(GateEscalation, InflateTouchesStateAndLatestStep) {
    KalmanFilterCore empty;
    // Inflating with no state fails and leaves the state absent.
    EXPECT_FALSE(empty.inflate_filter_covariance(2.0));
    EXPECT_FALSE(empty.state);
    KalmanFilterCore core = gated_core();
    core.steps.push_back(estimation::FilterStepResult{.post_fit_state = *core.state});
    // The inflation scales both the current state and the latest step's post-fit covariance.
    EXPECT_TRUE(core.inflate_filter_covariance(2.0));
    EXPECT_EQ(core.state->covariance(0, 0), 2.0);
    EXPECT_EQ(core.steps.back().post_fit_state.covariance(0, 0), 2.0);
}

TEST(AdaptiveProcessNoise, WindowedNudgeAndClamp) {
    KalmanFilterCore core;
    core.measurement_noise_scale = 3.0;
    // Turning adaptation on resets measurement_noise_scale to 1.
    core.set_adaptive_process_noise(true);
    EXPECT_EQ(core.measurement_noise_scale, 1.0);
    // Nineteen samples leave the 20-sample window short, so the scale is untouched. The NaN and
    // negative samples below are dropped, not stored.
    for (int k = 0; k < 19; ++k) core.adapt_process_noise(4.0);
    EXPECT_EQ(core.process_noise_scale, 1.0);
    core.adapt_process_noise(std::nan(""));
    core.adapt_process_noise(-1.0);
    EXPECT_EQ(core.adaptive_window_samples.size(), 19u);
    // The 20th sample of 4 fills the window, and the scale becomes 4^0.1.
    core.adapt_process_noise(4.0);
    EXPECT_DOUBLE_EQ(core.process_noise_scale, std::pow(4.0, 0.1));

    KalmanFilterCore low;
    low.set_adaptive_process_noise(true);
    // A full window averaging 0.5 leaves the scale at 1.0.
    for (int k = 0; k < 20; ++k) low.adapt_process_noise(0.5);
    EXPECT_EQ(low.process_noise_scale, 1.0);

    const std::pair<double, double> bad[] = {{2.0, 1.0}, {std::nan(""), 1.0}, {1.0, std::nan("")}};
    const char* texts[] = {"scale_min must not exceed scale_max, got scale_min 2 and scale_max 1",
                           "scale_min must not be NaN", "scale_max must not be NaN"};
    for (int k = 0; k < 3; ++k) {
        // Each rejected parameter set returns its message and leaves the window at 20.
        const auto r = low.set_adaptive_process_noise_parameters(5, bad[k].first, bad[k].second, 0.2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), texts[k]);
        EXPECT_EQ(low.window, 20u);
    }
    // A window of 0 is accepted and raised to 1.
    ASSERT_TRUE(low.set_adaptive_process_noise_parameters(0, 0.5, 2.0, 0.2));
    EXPECT_EQ(low.window, 1u);
}

}  // namespace
