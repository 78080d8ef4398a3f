#include "estimation/batch_least_squares/maneuver_search.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include <Eigen/Cholesky>

#include "common/log.hpp"
#include "estimation/batch_least_squares/maneuver_significance.hpp"
#include "estimation/batch_least_squares/orbit_determination_report.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {
namespace {

using time::ModifiedJulianDate;

constexpr double GOLDEN_RATIO = 1.618033988749895;
constexpr double BRACKET_TOLERANCE_SECONDS = 60.0;
constexpr double DEFAULT_WINDOW_SECONDS = 4050.0;
constexpr double WINDOW_PERIODS = 0.75;
// The scan puts a candidate every sixteenth of an orbit: the cost rises on both sides of the true
// burn for about a fifth of an orbit (the along-track miss of a tangential burn returns to zero
// only 1.275 rad later), so the best scanned epoch lies in the true burn's basin.
constexpr double SCAN_STEPS_PER_PERIOD = 16.0;
constexpr double SCAN_STEPS_WITHOUT_PERIOD = 12.0;
// A long window that the caller sets is scanned more coarsely rather than at unbounded cost.
constexpr double MAX_SCAN_PROBES = 48.0;
constexpr double MINIMUM_DELTA_V = 5e-5;  // km/s
constexpr double RIVAL_FRACTION = 0.2;

std::int64_t to_nanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return 0;
    if (ns >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ns <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(ns);
}

ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, double seconds) {
    return epoch.add_nanoseconds(to_nanoseconds(seconds));
}

// The orbital period [s] of the a priori: of its element set's semi-major axis, else of its own
// state's osculating one; NaN when neither gives a bound orbit.
double a_priori_period(const bodies::Satellite& a_priori) {
    if (a_priori.tle) {
        const double a = a_priori.tle->semi_major_axis;
        if (!(std::isfinite(a) && a > 0.0)) return std::nan("");
        return 2.0 * std::numbers::pi * std::sqrt(a * a * a / elements::EGM96_EARTH_MU);
    }
    if (!a_priori.cartesian_state) return std::nan("");
    auto teme = a_priori.cartesian_state->to_reference_frame(frames::ReferenceFrame::TEME);
    if (!teme) return std::nan("");
    const auto period = teme->get_period(elements::EGM96_EARTH_MU);
    return period ? *period : std::nan("");
}

struct BurnCandidate {
    ModifiedJulianDate epoch;
    ManeuverProbe probe;
};

// Whether `a` explains the observations at least as well as `b`. A probe whose fit did not
// converge has not placed its burn, so its cost ranks after every converged probe's.
bool no_worse(const BurnCandidate& a, const BurnCandidate& b) {
    if (a.probe.fit.converged != b.probe.fit.converged) return a.probe.fit.converged;
    return a.probe.cost <= b.probe.cost;
}

// Takes over the fit's result; the estimator's own caches are not touched.
void adopt_fit(BatchLeastSquares& bls, BatchLeastSquares&& fit) {
    bls.current_estimate = std::move(fit.current_estimate);
    bls.converged = fit.converged;
    bls.termination_reason = fit.termination_reason;
    bls.iteration_count = fit.iteration_count;
    bls.weighted_rms = fit.weighted_rms;
    bls.normal_matrix = std::move(fit.normal_matrix);
    bls.solve_epoch = fit.solve_epoch;
}

class BurnSearch {
public:
    BurnSearch(const BatchLeastSquares& bls, StatedPrior prior) : bls_(bls), prior_(std::move(prior)) {}

    [[nodiscard]] const ModifiedJulianDate& stated_epoch() const { return prior_.state.epoch; }

    std::expected<BurnCandidate, std::string> probe(const ModifiedJulianDate& epoch) {
        auto p = maneuver_probe(bls_, prior_, epoch);
        if (!p) return std::unexpected(p.error());
        if (p->fit.converged) samples_.push_back({p->cost, p->delta_v});
        return BurnCandidate{epoch, std::move(*p)};
    }

    // Whether another probed epoch explains the observations about as well as the chosen burn of
    // cost `cost` (within the 99 % point of χ² with one degree of freedom, the epoch) with another
    // burn: a velocity change outside the 99 % ellipsoid of the chosen one (`delta_v`, `covariance`,
    // RIC) and off it by more than RIVAL_FRACTION of its size. The observations then do not say
    // which burn happened: a tangential burn seen hours later, with an a priori that is not tight,
    // trades its epoch against a radial component so. Neighbouring epochs within the epoch's own
    // uncertainty change the burn by less.
    bool rivalled(double cost, const elements::CartesianVector& delta_v, const Eigen::Matrix3d& covariance) const {
        const Eigen::LDLT<Eigen::Matrix3d> inverse(covariance);
        for (const auto& s : samples_) {
            if (!s.delta_v || !(s.cost <= cost + CHI2_99_1)) continue;
            const Eigen::Vector3d d = s.delta_v->to_eigen() - delta_v.to_eigen();
            if (d.dot(inverse.solve(d)) > CHI2_99_3 && d.norm() > RIVAL_FRACTION * delta_v.magnitude()) return true;
        }
        return false;
    }

    // A bracket [from, to] of the window around a scanned epoch, for the golden-section search.
    struct Bracket {
        ModifiedJulianDate from;
        ModifiedJulianDate to;
    };

    struct Scanned {
        BurnCandidate best;
        Bracket around_best;
        std::optional<Bracket> runner_up;  // around the best other local minimum of the scan
    };

    // `count` candidates evenly spread from `lower` on over `length` seconds. A cross-track burn
    // has a twin half an orbit away that explains the observations as well; the runner-up basin
    // is refined too so that such a twin is seen.
    std::expected<Scanned, std::string> scan(const ModifiedJulianDate& lower, const ModifiedJulianDate& upper,
                                             double length, std::size_t count) {
        const double step = length / static_cast<double>(count);
        const auto at = [&](std::size_t i) { return shifted(lower, step * static_cast<double>(i)); };
        std::vector<std::pair<bool, double>> ranks;  // (not converged, cost): smaller is better
        std::optional<BurnCandidate> best;
        std::size_t best_index = 0;
        for (std::size_t i = 0; i < count; ++i) {
            auto c = probe(at(i));
            if (!c) return std::unexpected(c.error());
            ranks.emplace_back(!c->probe.fit.converged, c->probe.cost);
            if (!best || !no_worse(*best, *c)) {
                best = std::move(*c);
                best_index = i;
            }
        }
        const auto bracket = [&](std::size_t i) {
            return Bracket{i == 0 ? lower : at(i - 1), i + 1 == count ? upper : at(i + 1)};
        };
        std::optional<std::size_t> runner_up;
        for (std::size_t i = 0; i < count; ++i) {
            const bool local = (i == 0 || ranks[i] <= ranks[i - 1]) && (i + 1 == count || ranks[i] <= ranks[i + 1]);
            const bool apart = i + 1 < best_index || i > best_index + 1;
            if (local && apart && (!runner_up || ranks[i] < ranks[*runner_up])) runner_up = i;
        }
        return Scanned{std::move(*best), bracket(best_index),
                       runner_up ? std::optional(bracket(*runner_up)) : std::nullopt};
    }

    // Golden-section search of [lo, hi] down to BRACKET_TOLERANCE_SECONDS; the better of the two
    // last interior points, the earlier on a tie.
    std::expected<BurnCandidate, std::string> refine(ModifiedJulianDate lo, ModifiedJulianDate hi) {
        const auto length = [&]() { return elapsed_seconds(lo, hi); };
        auto d = length();
        if (!d) return std::unexpected(d.error());
        auto p1 = probe(shifted(hi, -*d / GOLDEN_RATIO));
        if (!p1) return std::unexpected(p1.error());
        auto p2 = probe(shifted(lo, *d / GOLDEN_RATIO));
        if (!p2) return std::unexpected(p2.error());
        for (;;) {
            d = length();
            if (!d) return std::unexpected(d.error());
            if (*d <= BRACKET_TOLERANCE_SECONDS) break;
            if (no_worse(*p2, *p1)) {
                lo = p1->epoch;
                p1 = std::move(p2);
                d = length();
                if (!d) return std::unexpected(d.error());
                p2 = probe(shifted(lo, *d / GOLDEN_RATIO));
                if (!p2) return std::unexpected(p2.error());
            } else {
                hi = p2->epoch;
                p2 = std::move(p1);
                d = length();
                if (!d) return std::unexpected(d.error());
                p1 = probe(shifted(hi, -*d / GOLDEN_RATIO));
                if (!p1) return std::unexpected(p1.error());
            }
        }
        return no_worse(*p1, *p2) ? std::move(*p1) : std::move(*p2);
    }

private:
    struct Sample {
        double cost;
        std::optional<elements::CartesianVector> delta_v;
    };
    const BatchLeastSquares& bls_;
    StatedPrior prior_;
    std::vector<Sample> samples_;  // every converged probe
};

// The window of candidate burn epochs, [start, end) with end the first observation.
struct SearchWindow {
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    bool open_start = false;  // the default start, which neither the caller nor the a priori bounds
    double period = 0.0;      // of the a priori [s]; NaN when it has none
    double scan_step = 0.0;   // [s]

    [[nodiscard]] bool periodic() const { return std::isfinite(period) && period > 0.0; }

    // The a priori is the orbit before the burn at its own epoch, so the default window starts
    // no earlier: a cross-track burn half an orbit before the true one explains the observations
    // as well, and only the a priori's epoch rules it out.
    void bound_by(const ModifiedJulianDate& stated) {
        if (open_start && start < stated && stated < end) {
            start = stated;
            open_start = false;
        }
    }
};

// The caller's start (minimum_maneuver_epoch) or three quarters of the a priori's own period
// before the first observation, 4050 s without a period.
std::expected<SearchWindow, std::string> search_window(const BatchLeastSquares& bls, const ModifiedJulianDate& first,
                                                       double period) {
    SearchWindow w{first, first, !bls.minimum_maneuver_epoch, period, 0.0};
    const double length = w.periodic() ? WINDOW_PERIODS * period : DEFAULT_WINDOW_SECONDS;
    w.start = bls.minimum_maneuver_epoch ? *bls.minimum_maneuver_epoch : shifted(first, -length);
    if (!(w.start < first)) return std::unexpected("minimum_maneuver_epoch must be before the first observation");
    w.scan_step = w.periodic() ? period / SCAN_STEPS_PER_PERIOD : length / SCAN_STEPS_WITHOUT_PERIOD;
    return w;
}

// The best burn epoch of the window: the scan, then the golden-section search of the best scanned
// basin and of the runner-up one, then of the cross-track twin half an orbit earlier when it lies
// before a start that nothing bounds but after the a priori's epoch.
std::expected<BurnCandidate, std::string> best_burn(BurnSearch& search, const SearchWindow& window) {
    const auto length = elapsed_seconds(window.start, window.end);
    if (!length) return std::unexpected(length.error());
    const auto count =
        static_cast<std::size_t>(std::clamp(std::ceil(*length / window.scan_step), 2.0, MAX_SCAN_PROBES));
    auto scanned = search.scan(window.start, window.end, *length, count);
    if (!scanned) return std::unexpected(scanned.error());
    auto chosen = std::move(scanned->best);
    const auto refine = [&](const BurnSearch::Bracket& bracket) -> std::expected<void, std::string> {
        auto refined = search.refine(bracket.from, bracket.to);
        if (!refined) return std::unexpected(refined.error());
        if (!no_worse(chosen, *refined)) chosen = std::move(*refined);
        return {};
    };
    if (auto ok = refine(scanned->around_best); !ok) return std::unexpected(ok.error());
    if (scanned->runner_up)
        if (auto ok = refine(*scanned->runner_up); !ok) return std::unexpected(ok.error());
    if (window.open_start && window.periodic()) {
        const auto twin = shifted(chosen.epoch, -window.period / 2.0);
        auto from = shifted(twin, -window.scan_step);
        const auto to = shifted(twin, window.scan_step);
        if (from < search.stated_epoch()) from = search.stated_epoch();
        if (twin < window.start && from < to)
            if (auto ok = refine({from, to}); !ok) return std::unexpected(ok.error());
    }
    return chosen;
}

// Ends the search without a burn and unconverged: the observations' own orbit is the estimate,
// since nothing says where the burn that the a priori needs was.
void refuse_burn(BatchLeastSquares& bls, BatchLeastSquares&& no_burn_fit, const char* why) {
    TARVELO_WARN(BLS_LOG_TARGET, "manoeuvre search: the best burn {}; no manoeuvre is reported", why);
    adopt_fit(bls, std::move(no_burn_fit));
    bls.converged = false;
    bls.termination_reason = BLSTerminationReason::Stalled;
}

}  // namespace

std::expected<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(
    const BatchLeastSquares& bls, const bodies::Satellite& post_burn, const ModifiedJulianDate& epoch) {
    auto prior = bls.a_priori;
    auto before = prior.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!before) return std::unexpected(before.error().message());
    auto after_copy = post_burn;
    auto after = after_copy.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!after) return std::unexpected(after.error().message());
    auto relative = after->relative_to(*before, frames::RelativeFrame::Rotating);
    if (!relative) {
        if (relative.error().message().find("requires velocity") != std::string::npos) return std::nullopt;
        return std::unexpected(relative.error().message());
    }
    if (!relative->velocity) return std::nullopt;
    return relative->velocity;
}

std::expected<ManeuverProbe, std::string> maneuver_probe(const BatchLeastSquares& bls, const StatedPrior& prior,
                                                         const ModifiedJulianDate& burn) {
    std::vector<bodies::Observation> combined;
    for (const auto& o : *bls.observations)
        if (burn < o.epoch()) combined.push_back(o);
    if (combined.empty()) return std::unexpected("No observations after maneuver epoch");
    const auto pin = position_pin(bls, prior, burn);
    if (!pin) return std::unexpected(pin.error());
    auto pins = pin_observations(*pin);
    combined.insert(combined.begin(), std::make_move_iterator(pins.begin()), std::make_move_iterator(pins.end()));

    auto probe = BatchLeastSquares::create(std::move(combined), bls.a_priori);
    probe.output_type = bls.output_type;
    probe.max_iterations = bls.max_iterations;
    probe.analytic_jacobian = bls.analytic_jacobian;
    if (auto ok = probe.solve(false); !ok) return std::unexpected(ok.error());
    // The χ² of the fit's own end point: the weighted RMS belongs to its last linearisation.
    auto end_point = probe.current_estimate;
    const auto chi_squared = trial_cost(probe, end_point);
    double cost = chi_squared && std::isfinite(*chi_squared) ? *chi_squared : std::numeric_limits<double>::max();
    auto at_burn = end_point.get_state_at_epoch(burn, frames::ReferenceFrame::TEME);
    if (!at_burn) return std::unexpected(at_burn.error().message());
    const double jump = pin_distance(*pin, at_burn->position.to_eigen());
    auto dv = maneuver_delta_v(bls, probe.current_estimate, burn);
    if (!dv) return std::unexpected(dv.error());
    if (bls.radial_delta_v_penalty > 0.0 && *dv) cost += std::abs((*dv)->x) * bls.radial_delta_v_penalty;
    if (log::enabled(log::Level::Debug)) {
        const Eigen::Vector3d v = dv->value_or(elements::CartesianVector{0.0, 0.0, 0.0}).to_eigen() * 1e3;
        TARVELO_DEBUG(BLS_LOG_TARGET,
                      "manoeuvre probe at {}: cost {:.3f}, position jump χ²={:.3f}, converged {}, Δv RIC ({:.4f}, "
                      "{:.4f}, {:.4f}) m/s",
                      burn.to_iso(), cost, jump, probe.converged, v.x(), v.y(), v.z());
    }
    return ManeuverProbe{cost, jump, std::move(*dv), std::move(probe)};
}

std::expected<void, std::string> run_maneuver_search(BatchLeastSquares& bls) {
    auto first = bls.observations->front().epoch();
    for (const auto& o : *bls.observations)
        if (o.epoch() < first) first = o.epoch();
    const double period = a_priori_period(bls.a_priori);
    auto window = search_window(bls, first, period);
    if (!window) return std::unexpected(window.error());
    auto prior = stated_prior(bls.a_priori);
    if (!prior) return std::unexpected(prior.error());
    window->bound_by(prior->state.epoch);

    BurnSearch search(bls, std::move(*prior));
    auto chosen = best_burn(search, *window);
    if (!chosen) return std::unexpected(chosen.error());
    const double position_jump = chosen->probe.position_jump;
    const double cost = chosen->probe.cost;
    adopt_fit(bls, std::move(chosen->probe.fit));

    auto dv = maneuver_delta_v(bls, bls.current_estimate, chosen->epoch);
    if (!dv) return std::unexpected(dv.error());
    const auto& v = *dv;
    // An unconverged fit has not placed the burn: its velocity change is no estimate.
    bool found = bls.converged && v && v->magnitude() >= MINIMUM_DELTA_V;
    if (found) {
        auto verdict = judge_burn(bls, bls.current_estimate, chosen->epoch, *v);
        if (!verdict) return std::unexpected(verdict.error());
        found = verdict->significant;
        const auto from_start = elapsed_seconds(window->start, chosen->epoch);
        if (!from_start) return std::unexpected(from_start.error());
        const char* unplaced = nullptr;
        if (position_jump > CHI2_99_3)
            // A burn moves no position: an orbit that misses the a priori at the burn by more than
            // the a priori's covariance allows explains the observations by another burn than the
            // one that happened (a track crossing, a window without it).
            unplaced = "misses the a-priori position at its epoch";
        else if (window->open_start && std::abs(*from_start) <= BRACKET_TOLERANCE_SECONDS)
            // Held at the start of a window that nothing bounds, the burn may lie before it.
            unplaced = "lies at the start of the search window";
        else if (search.rivalled(cost, *v, verdict->delta_v_covariance))
            unplaced = "has rivals at other epochs that the observations fit as well";
        if (!found) {
            // Without a burn the orbit is the one the observations give alone, not the probe's,
            // which is pinned to the a-priori position.
            adopt_fit(bls, std::move(verdict->no_burn_fit));
        } else if (unplaced) {
            refuse_burn(bls, std::move(verdict->no_burn_fit), unplaced);
            found = false;
        }
    }
    if (found) {
        bls.maneuver_epoch = chosen->epoch;
        bls.delta_v = v;
    } else {
        bls.maneuver_epoch.reset();
        bls.delta_v.reset();
    }
    if (log::enabled(log::Level::Info)) log_od_report_quality(bls);
    return {};
}

}  // namespace tarvelo::estimation
