/*
 * Grades how well a batch fit is constrained. build collects the residuals of observations that
 * were not rejected and takes the RMS of each one's dominant component. It reads sigmas from the
 * covariance and counts sensors and measurement kinds. It then propagates the current estimate to
 * every observation epoch to bin mean anomaly, gather lines of sight and find the orbital rate at
 * the latest epoch. quality turns the metrics into a grade. log_od_report_quality shares
 * low_by_residuals and weighted_rms_too_high with quality, so the reasons it logs follow the same
 * tests as the grade.
 */
#include "estimation/batch_least_squares/orbit_determination_report.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include <Eigen/Eigenvalues>

#include "common/log.hpp"
#include "elements/keplerian_elements.hpp"

namespace tarvelo::estimation {
namespace {

constexpr char REPORT_TARGET[] = "tarvelo::estimation::orbit_determination_report";
constexpr double DEGREES = 180.0 / std::numbers::pi;

enum class Phenomenology { None, Tdoa, Range, Angles };

Phenomenology phenomenology(const bodies::Observation& o) {
    const auto& e = o.topocentric_state.elements;
    // The order decides the kind: an observation carrying TDOA counts as Tdoa even if it also has
    // a range, and angles count only when both right ascension and declination are present.
    if (o.signal_measurement && o.signal_measurement->tdoa) return Phenomenology::Tdoa;
    if (e.range) return Phenomenology::Range;
    if (e.right_ascension && e.declination) return Phenomenology::Angles;
    return Phenomenology::None;
}

// 2 atan(sqrt(λ_mid / λ_max)) in degrees of Σ u uᵀ: 0 for one direction, 90 for an isotropic spread.
double line_of_sight_diversity(const std::vector<Eigen::Vector3d>& directions) {
    // A single direction, or none, spans nothing and scores 0.
    if (directions.size() < 2) return 0.0;
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const auto& u : directions) m += u * u.transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m, Eigen::EigenvaluesOnly);
    const auto& ev = solver.eigenvalues();  // ascending
    const double max = ev[2];
    const double mid = ev[1];
    // The negated tests also catch NaN eigenvalues. Directions along one line, such as u and -u,
    // leave mid at zero and score 0.
    if (!(max > 0.0) || !(mid > 0.0)) return 0.0;
    // Example: eigenvalues 0.01 and 1 give 2 atan(0.1) ≈ 11.4°. Two perpendicular directions give
    // eigenvalues 0, 1, 1 and score 90°.
    return 2.0 * std::atan(std::sqrt(std::min(1.0, mid / max))) * DEGREES;
}

double trend_r_squared(const std::vector<std::pair<time::ModifiedJulianDate, double>>& points) {
    // Fewer than two points define no line, so the score is 0.
    if (points.size() < 2) return 0.0;
    auto earliest = points.front().first;
    for (const auto& p : points)
        if (p.first < earliest) earliest = p.first;
    std::vector<double> x;
    std::vector<double> y;
    for (const auto& [epoch, value] : points) {
        const auto span = epoch.sub(earliest);
        // x is the number of seconds since the earliest point. A span that cannot be computed
        // becomes NaN, which spreads into the sums, makes sxx NaN and fails the final test, giving
        // 0.
        x.push_back(span ? span->in_seconds() : std::nan(""));
        y.push_back(value);
    }
    const double n = static_cast<double>(x.size());
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / n;
        my += y[i] / n;
    }
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // This is the squared Pearson correlation of residual against time. Constant residuals, or
    // points that all share one epoch, make a sum zero and give 0.
    return sxx > 0.0 && syy > 0.0 ? sxy * sxy / (sxx * syy) : 0.0;
}

std::string rms_text(const std::optional<double>& rms) { return rms ? fmt::format("{:.3f}", *rms) : "N/A"; }

// Residuals this many sigmas on average mean the fit does not reproduce its inputs as weighted.
constexpr double CREDIBLE_WEIGHTED_RMS = 3.0;

bool weighted_rms_too_high(const std::optional<double>& weighted_rms) {
    // A missing weighted RMS does not count as too high. A NaN one does, because the negated
    // comparison turns true.
    return weighted_rms && !(*weighted_rms <= CREDIBLE_WEIGHTED_RMS);
}

// Low whatever the constraint: an unconverged solve is not a least-squares solution, whatever
// its metrics say, and a large or drifting residual is no fit.
bool low_by_residuals(const OrbitDeterminationReport& r) {
    // The thresholds are 1 km RMS and a residual-trend R² of 0.1. A missing RMS does not trigger
    // the RMS test.
    return !r.converged || (r.rms && *r.rms > 1.0) || r.residual_trend_r_squared > 0.1;
}

}  // namespace

std::expected<OrbitDeterminationReport, std::string> OrbitDeterminationReport::build(const BatchLeastSquares& bls) {
    TARVELO_DEBUG(BLS_LOG_TARGET, "Generating OD report for satellite {} (converged={}, iter={})", bls.a_priori.id,
                  bls.converged, bls.iteration_count);
    auto covariance = bls.covariance();
    if (!covariance) return std::unexpected(covariance.error());
    auto residuals = bls.residuals();
    if (!residuals) return std::unexpected(residuals.error());

    OrbitDeterminationReport report;
    std::vector<std::pair<time::ModifiedJulianDate, double>> dominant;
    for (std::size_t i = 0; i < residuals->size(); ++i) {
        if (bls.is_rejected(i)) continue;
        // Rejected observations and those with no dominant component are left out of both the RMS
        // and the trend fit.
        if (const auto v = dominant_residual((*residuals)[i])) dominant.emplace_back((*residuals)[i].epoch, *v);
    }
    if (!dominant.empty()) {
        double sum = 0.0;
        for (const auto& d : dominant) sum += d.second * d.second;
        // Each observation contributes one value, its dominant component, so the RMS is per
        // observation rather than per channel.
        report.rms = std::sqrt(sum / static_cast<double>(dominant.size()));
    }
    report.weighted_rms = bls.weighted_rms;
    report.converged = bls.converged;

    // The TEME list is used when it has been built, and the raw observations otherwise.
    const auto& observations = bls.normalized_observations ? *bls.normalized_observations : *bls.observations;
    if (observations.empty()) return std::unexpected("no observations");
    TARVELO_DEBUG(REPORT_TARGET, "OrbitDeterminationReport: computing for {} observations (converged={})",
                  observations.size(), bls.converged);
    auto position_sigma = covariance->position_sigma();
    if (!position_sigma) return std::unexpected(position_sigma.error());
    auto velocity_sigma = covariance->velocity_sigma();
    if (!velocity_sigma) return std::unexpected(velocity_sigma.error());
    report.position_sigma = *position_sigma;
    report.velocity_sigma = *velocity_sigma;

    std::set<std::string> sensors;
    std::set<Phenomenology> kinds;
    for (const auto& o : observations) {
        sensors.insert(o.sensor.id);
        if (const auto k = phenomenology(o); k != Phenomenology::None) kinds.insert(k);
    }
    report.number_of_sensors = sensors.size();
    report.number_of_phenomenologies = kinds.size();

    auto earliest = observations.front().epoch();
    auto latest = earliest;
    for (const auto& o : observations) {
        if (o.epoch() < earliest) earliest = o.epoch();
        if (latest < o.epoch()) latest = o.epoch();
    }
    // Mixed time systems need the time tables; without them there is no span to report.
    const auto span = latest.sub(earliest);
    if (!span) return std::unexpected(span.error().message());
    const double span_days = span->in_days();

    const double mu = elements::EGM96_EARTH_MU;
    // Every state below is taken from this local copy of the estimate, not from the fit.
    auto estimate = bls.current_estimate;
    std::array<bool, 24> bins{};
    std::vector<Eigen::Vector3d> directions;
    std::optional<elements::CartesianState> at_latest;
    for (const auto& o : observations) {
        auto state = estimate.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error().message());
        if (auto k = elements::KeplerianElements::from_cartesian(*state, mu)) {
            // Mean anomaly is reduced into [0, 360) and split into 15° bins. Example: -10° becomes
            // 350° and falls in bin 23. If adding 360 to a tiny negative value rounds to exactly
            // 360, bin 24 wraps by % 24 to bin 0.
            double m = std::fmod(k->mean_anomaly * DEGREES, 360.0);
            if (m < 0.0) m += 360.0;
            bins[static_cast<std::size_t>(std::floor(m / 15.0)) % 24] = true;
        }
        // The line of sight runs from the sensor's origin to the estimated satellite position. A
        // zero-length one has no direction and is skipped.
        const Eigen::Vector3d los = state->position.to_eigen() - o.topocentric_state.origin_state.position.to_eigen();
        if (los.norm() > 0.0) directions.push_back(los.normalized());
        // The latest observation's state is reused for the mean motion. The block below propagates
        // separately only when no epoch compared equal to latest.
        if (o.epoch() == latest) at_latest = *state;
    }
    if (!at_latest) {
        auto state = estimate.get_state_at_epoch(latest, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error().message());
        at_latest = *state;
    }
    double revolutions_per_day = std::nan("");
    if (auto k = elements::KeplerianElements::from_cartesian(*at_latest, mu); k && k->semi_major_axis > 0.0) {
        const double a = k->semi_major_axis;
        // Mean motion sqrt(μ/a³) in rad/s is turned into revolutions per day. Example: a = 7000 km
        // gives about 1.078e-3 rad/s, which is 93.1 rad/day or about 14.8 rev/day.
        revolutions_per_day = std::sqrt(mu / (a * a * a)) * 86400.0 / (2.0 * std::numbers::pi);
    }
    // A failed conversion or a non-positive semi-major axis leaves NaN periods, which then fails
    // every threshold in quality.
    report.periods = revolutions_per_day * span_days;
    std::size_t marked = 0;
    for (const bool b : bins) marked += b ? 1 : 0;
    report.coverage = static_cast<double>(marked) / 24.0;
    report.geometry = line_of_sight_diversity(directions);
    report.residual_trend_r_squared = trend_r_squared(dominant);
    TARVELO_INFO(REPORT_TARGET,
                 "OrbitDeterminationReport: coverage={:.0f}%, periods={:.1f}, geometry={:.1f}°, sensors={}, "
                 "converged={}",
                 report.coverage * 100.0, report.periods, report.geometry, report.number_of_sensors, report.converged);
    return report;
}

OrbitDeterminationQuality OrbitDeterminationReport::quality() const {
    // Residual failures are checked first and override any constraint strength.
    if (low_by_residuals(*this)) return OrbitDeterminationQuality::Low;
    // Any single criterion is enough to make the constraint strong.
    const bool strong = number_of_phenomenologies >= 3 || periods > 3.0 || coverage > 0.5 || geometry > 45.0;
    // High also needs a known RMS of at most 0.5 km and a weighted RMS that is not too high.
    if (strong && rms && *rms <= 0.5 && !weighted_rms_too_high(weighted_rms)) return OrbitDeterminationQuality::High;
    // Medium accepts a strong constraint whose residual missed High, or any one of the looser
    // criteria.
    if (strong || number_of_phenomenologies >= 2 || periods > 1.0 || coverage > 0.25 || geometry > 30.0)
        return OrbitDeterminationQuality::Medium;
    return OrbitDeterminationQuality::Low;
}

void log_od_report_quality(const BatchLeastSquares& bls) {
    const auto report = OrbitDeterminationReport::build(bls);
    // A report that cannot be built is dropped without any log line.
    if (!report) return;
    const auto& r = *report;
    const auto grade = r.quality();
    const auto rms = rms_text(r.rms);
    TARVELO_INFO(BLS_LOG_TARGET, "Solved {} quality state with {} km RMS for satellite {}", to_string(grade), rms,
                 bls.current_estimate.id);
    // Reasons are logged only for grades below High.
    if (grade == OrbitDeterminationQuality::High) return;
    if (!r.converged) TARVELO_INFO(BLS_LOG_TARGET, "fit did not converge");
    if (r.rms && *r.rms > 1.0) TARVELO_INFO(BLS_LOG_TARGET, "{} km RMS exceeds 1.0 km threshold", rms);
    if (r.residual_trend_r_squared > 0.1)
        TARVELO_INFO(BLS_LOG_TARGET, "{:.3f} residual trend R-squared exceeds 0.1 threshold", r.residual_trend_r_squared);
    // For Medium, every strong criterion at or below its threshold is listed, even when another
    // strong criterion was met.
    if (grade == OrbitDeterminationQuality::Medium) {
        if (weighted_rms_too_high(r.weighted_rms))
            TARVELO_INFO(BLS_LOG_TARGET, "{:.3f} weighted RMS exceeds {:.1f} threshold", *r.weighted_rms,
                         CREDIBLE_WEIGHTED_RMS);
        if (r.rms && *r.rms > 0.5) TARVELO_INFO(BLS_LOG_TARGET, "{} km RMS exceeds 0.5 km threshold", rms);
        if (r.coverage <= 0.5)
            TARVELO_INFO(BLS_LOG_TARGET, "{:.3f} observed orbit ratio is below 0.5 threshold", r.coverage);
        if (r.periods <= 3.0) TARVELO_INFO(BLS_LOG_TARGET, "{:.1f} observed periods is below 3.0 threshold", r.periods);
        if (r.geometry <= 45.0)
            TARVELO_INFO(BLS_LOG_TARGET, "{:.1f} degree observation diversity below 45.0 threshold", r.geometry);
        if (r.number_of_phenomenologies < 3)
            TARVELO_INFO(BLS_LOG_TARGET, "{} sensor types below 3 threshold", r.number_of_phenomenologies);
    } else if (!low_by_residuals(r)) {
        if (r.coverage <= 0.25)
            TARVELO_INFO(BLS_LOG_TARGET, "{:.3f} observed orbit ratio is below 0.25 threshold", r.coverage);
        if (r.periods <= 1.0) TARVELO_INFO(BLS_LOG_TARGET, "{:.1f} observed periods is below 1.0 threshold", r.periods);
        if (r.geometry <= 30.0)
            TARVELO_INFO(BLS_LOG_TARGET, "{:.1f} degree observation diversity below 30.0 threshold", r.geometry);
        if (r.number_of_phenomenologies < 2)
            TARVELO_INFO(BLS_LOG_TARGET, "{} sensor types below 2 threshold", r.number_of_phenomenologies);
    }
}

}  // namespace tarvelo::estimation
