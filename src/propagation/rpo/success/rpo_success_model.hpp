#pragma once
// The success model of one candidate plan: its two dispersion sources carried through the
// Clohessy-Wiltshire dynamics (the covariance walk), the sampling of requirements on a relative
// trajectory, the placement of each required duration, and the scoring of every gate into one
// success probability: the plan as planned delivering.
//
// Notes: covariances are 6x6, static RIC convention (position km, velocity km/s); the transition
// acts on Hill velocities, so it is conjugated by the constant static-from-Hill map of a circular
// chief. Gate margins are linearised about the nominal state; correlated margins (above 0.9) are
// thinned before a chain of pairwise conditionals composes them. Nothing here fails: what cannot
// be judged fails closed (probability 0).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "elements/ephemeris.hpp"
#include "propagation/rpo/success/rpo_dispersion.hpp"
#include "propagation/rpo/success/rpo_requirement.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"

namespace tarvelo::propagation {

// The most samples one requirement is judged at (48 days at a 1 s step); a finer sampling is not
// judged at all and so fails closed, rather than running for as long as the caller's step asks.
// Samples are walked, never listed: memory is bounded by one placement's samples.
inline constexpr std::uint64_t MAXIMUM_REQUIREMENT_SAMPLES = std::uint64_t{1} << 22;
// Candidate records above this z-score join no composition: they barely move it.
inline constexpr double COMPANION_Z_LIMIT = 5.0;
// Margins more correlated than this with one already kept carry no new information.
inline constexpr double MARGIN_CORRELATION_LIMIT = 0.9;

// One gate's worst standing inside one requirement's placement, with and without dispersion.
struct RPOGateMargin {
    std::string gate;         // a gate name
    std::string requirement;  // the requirement's label
    time::ModifiedJulianDate epoch;
    double margin = 0.0;       // nominal [units of the gate]
    double sigma = 0.0;        // one sigma under dispersion, >= 0
    double z_score = 0.0;      // margin / sigma, +-inf when sigma is 0
    double probability = 0.0;  // Phi(z_score)

    friend bool operator==(const RPOGateMargin&, const RPOGateMargin&) = default;
};

// A gate margin while the evaluation runs: its gradient with respect to the relative state
// (position per km, velocity per km/s) and whether it binds its gate.
struct ScoredMargin {
    RPOGateMargin record;
    std::array<double, 6> gradient{};
    bool binding = false;
};

struct RPOSuccess {
    double probability = 1.0;
    std::vector<RPOGateMargin> gates;  // binding records, ascending by z-score

    [[nodiscard]] std::optional<RPOGateMargin> binding_gate() const {
        return gates.empty() ? std::nullopt : std::optional(gates.front());
    }
};

// One evaluation point of a requirement's span: the enabled gates' margins in gate-list order.
struct RequirementSample {
    time::ModifiedJulianDate epoch;
    elements::CartesianState state;
    std::array<double, GATE_KIND_COUNT> margins{};
};

class RPOSuccessModel {
public:
    RPOSuccessModel(double mean_motion, std::shared_ptr<const elements::Ephemeris> chief, RPODispersion dispersion,
                    time::ModifiedJulianDate reference_epoch, time::TimeSpan step);

    // A copy carrying the burns' magnitudes, sorted stably by epoch: input order never matters.
    [[nodiscard]] RPOSuccessModel with_burns(std::vector<RelativeBurn> burns) const;

    // The cross-covariance between the relative states at a (rows) and b (columns).
    [[nodiscard]] Matrix6 get_covariance_at(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) const;
    // The covariance of the relative state at one epoch; the reason, naming the epoch's time
    // system, when the epoch cannot be related to the reference epoch or a burn epoch (the walk
    // would otherwise hand back a matrix of NaN).
    [[nodiscard]] std::expected<Matrix6, std::string> covariance_at(const time::ModifiedJulianDate& epoch) const;

    // The committed sub-window of the requirement's required duration; absent when the
    // requirement cannot be sampled.
    [[nodiscard]] std::optional<RPOWindow> get_placement(const RelativeTrajectory& trajectory,
                                                         const RPOConstraints& constraints,
                                                         const RPORequirement& requirement) const;

    [[nodiscard]] RPOSuccess evaluate(const RelativeTrajectory& trajectory, const RPOConstraints& constraints,
                                      std::span<const RPORequirement> requirements) const;

    // One gate at one sample; `position` indexes the sample's margins, `covariance` is the
    // covariance at the sample's epoch.
    [[nodiscard]] ScoredMargin score_gate(GateKind kind, std::size_t position, const std::string& label,
                                          const RequirementSample& sample, const RPORequirement& requirement,
                                          const Matrix6& covariance) const;
    // In [-1, 1]; 0 when either sigma is 0 or the value is not finite.
    [[nodiscard]] double margin_correlation(const ScoredMargin& a, const ScoredMargin& b) const;

    [[nodiscard]] double mean_motion() const { return mean_motion_; }
    [[nodiscard]] const RPODispersion& dispersion() const { return dispersion_; }
    [[nodiscard]] const time::ModifiedJulianDate& reference_epoch() const { return reference_epoch_; }
    [[nodiscard]] const time::TimeSpan& step() const { return step_; }
    [[nodiscard]] const std::shared_ptr<const elements::Ephemeris>& chief() const { return chief_; }
    // (epoch, |dv| [km/s]) ascending.
    [[nodiscard]] const std::vector<std::pair<time::ModifiedJulianDate, double>>& burns() const { return burns_; }

private:
    class Sampling;

    // S Phi_CW(tau) S^-1, for any sign of tau.
    [[nodiscard]] Matrix6 transition(double tau) const;
    [[nodiscard]] std::array<double, 6> gradient(GateKind kind, const RequirementSample& sample,
                                                 const RPORequirement& requirement) const;

    double mean_motion_;
    std::shared_ptr<const elements::Ephemeris> chief_;
    RPODispersion dispersion_;
    time::ModifiedJulianDate reference_epoch_;
    time::TimeSpan step_;
    std::vector<std::pair<time::ModifiedJulianDate, double>> burns_;
    ClohessyWiltshireModel model_;
    Matrix6 static_from_hill_;
    Matrix6 hill_from_static_;
};

// The records that carry new information, in input order: one joins unless it correlates above
// MARGIN_CORRELATION_LIMIT with one already kept.
[[nodiscard]] std::vector<ScoredMargin> decorrelate_margins(const RPOSuccessModel& model,
                                                            std::span<const ScoredMargin> records);
// The chain-rule composition: each factor the smallest conditional probability of a record
// given any one earlier record; 1 for no record, 0 once an earlier record has probability 0.
[[nodiscard]] double compose_success_probability(const RPOSuccessModel& model, std::span<const ScoredMargin> records);

}  // namespace tarvelo::propagation
