/*
 * Judges one candidate geometry. It builds the requirement list (the first window in list order
 * lasting minimum_duration, then every visit), pools every impulse into a success model that
 * evaluates the trajectory against the governing gates, then derives the completion epoch and the
 * verdict's four flags. It never fails. keep_out_entry is left unset here.
 */
#include "propagation/rpo/success/effect_assessment.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {
namespace {

// A window counts only when end minus start can be formed and is at least the given number of
// seconds. A failed subtraction counts as too short.
bool lasts(const RPOWindow& window, double seconds) {
    const auto length = window.end_epoch.sub(window.start_epoch);
    return length && seconds_of(*length) >= seconds;
}

}  // namespace

EffectAssessment assess_effect(const EffectAssessmentInput& in) {
    EffectAssessment out;
    const RPOConstraints& gates = in.governing_constraints;
    const double minimum = seconds_of(gates.minimum_duration);

    // find_if takes the first qualifying window in list order. The completion loop below scans all
    // windows independently for the earliest completion.
    const auto first_long = std::ranges::find_if(in.windows, [&](const RPOWindow& w) { return lasts(w, minimum); });
    if (first_long != in.windows.end())
        out.requirements.push_back(RPORequirement::condition_window(*first_long, gates, "condition window"));
    // Visit labels are one-based: "visit 1", "visit 2", and so on, in the order the visits are
    // given.
    for (std::size_t k = 0; k < in.visits.size(); ++k)
        out.requirements.push_back(RPORequirement::visit(in.visits[k], fmt::format("visit {}", k + 1)));

    // Every impulse disperses whatever it was for: transfer, family and hops alike.
    std::vector<RelativeBurn> burns;
    // Trailing epochs or delta-vs without a partner are dropped. For example, three epochs and two
    // delta-vs give two transfer burns.
    const std::size_t paired = std::min(in.transfer_burn_epochs.size(), in.transfer_delta_vs.size());
    for (std::size_t i = 0; i < paired; ++i) burns.emplace_back(in.transfer_burn_epochs[i], in.transfer_delta_vs[i]);
    burns.insert(burns.end(), in.family_impulses.begin(), in.family_impulses.end());
    burns.insert(burns.end(), in.hop_impulses.begin(), in.hop_impulses.end());
    const RPODispersion dispersion(in.profile.navigation_sigmas, in.profile.execution_error_fraction);
    const RPOSuccessModel model = RPOSuccessModel(in.mean_motion, in.chief, dispersion, in.plan_start, in.scan_step)
                                      .with_burns(std::move(burns));
    // The model is evaluated over the requirements built above, so it judges the same window and
    // visits that the verdict reports.
    out.success = model.evaluate(in.trajectory, gates, out.requirements);

    // Visits are judged by count alone: three visits for three waypoints pass, whichever waypoints
    // they cover.
    const bool visits_satisfied = in.visits.size() == in.profile.waypoints.size();
    std::optional<time::ModifiedJulianDate> window_completion;
    for (const RPOWindow& w : in.windows) {
        if (!lasts(w, minimum)) continue;
        // A window completes at its start plus minimum_duration, not at its end. The earliest such
        // epoch over every qualifying window is kept.
        const auto done = add_elapsed(w.start_epoch, gates.minimum_duration);
        if (!window_completion || done < *window_completion) window_completion = done;
    }
    if (visits_satisfied && window_completion) {
        time::ModifiedJulianDate completion = *window_completion;
        // The effect completes once the window is done and every visit has ended. For example, a
        // window done at 10 min with visits ending at 5 and 20 min gives 20 min.
        for (const WaypointVisit& v : in.visits) completion = std::max(completion, v.end_epoch);
        out.effect_completion = completion;
    }
    out.verdict.window_satisfied = first_long != in.windows.end();
    out.verdict.visits_satisfied = visits_satisfied;
    // No completion fails the deadline, and a completion exactly at the deadline passes.
    out.verdict.deadline_satisfied = out.effect_completion && !(in.profile.deadline < *out.effect_completion);
    // With the default floor of 0, any non-negative probability passes, while a NaN probability
    // fails the comparison.
    out.verdict.success_floor_satisfied = out.success.probability >= in.profile.minimum_success_probability;
    return out;
}

}  // namespace tarvelo::propagation
