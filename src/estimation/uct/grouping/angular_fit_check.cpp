/*
 * Tests by measured angles alone whether tracklets fit one motion. collect_union_rows turns the
 * members' observations into rows timed from the earliest member start, folded to the sidereal
 * day, sorted, and with right ascension unwrapped. fit_union_motion fits one quadratic per angle
 * through a single Cholesky factorisation. fit_check_union divides each squared residual by a
 * per-row variance built from a curvature allowance, the sensor noise and the member's noise
 * floor, then reports root-mean-square statistics per member and for the union.
 * tracklet_angular_noise_floor runs the same rows and fit over one tracklet to derive that floor.
 */
#include "estimation/uct/grouping/angular_fit_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <Eigen/Cholesky>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace tarvelo::estimation {

namespace {

// The same sky one sidereal day later. Halves away from zero (std::round), so a gap just past one sidereal
// day folds to a small one.
double fold_sidereal(double dt) {
    // For example, 1.2 sidereal days rounds to m = 1 and folds to 0.2 days, 1.6 rounds to m = 2
    // and folds to -0.4 days, and 0.4 rounds to 0 and stays.
    const double m = std::round(dt / SIDEREAL_DAY);
    return std::abs(m) >= 1.0 ? dt - m * SIDEREAL_DAY : dt;
}

double union_residual(const UnionMotionFit& fit, const UnionRow& r) {
    const double u = (r.t - fit.mid_time) / fit.half_span;
    const Eigen::Vector3d x(1.0, u, u * u);
    return std::hypot(std::cos(r.declination) * (r.right_ascension - fit.ra_coefficients.dot(x)),
                      r.declination - fit.dec_coefficients.dot(x));
}

// The element at position floor(n / 2) after an ascending sort (the upper middle for even n).
double upper_median(std::vector<double> values) {
    // Both callers pass a non-empty vector; nth_element only partly orders it, enough to place the
    // wanted element at mid, so sizes 4 and 5 both take index 2.
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::ranges::nth_element(values, mid);
    return *mid;
}

}  // namespace

double UnionMotionFit::leverage_excess(double u) const {
    const auto& l = normal_factor;
    // Forward substitution solves L z = (1, u, u^2); z0^2 = 1 / l00^2 equals 1/n because the
    // normal matrix's top-left entry sums a one per row, so only z1 and z2 are returned.
    const double z0 = 1.0 / l(0, 0);
    const double z1 = (u - l(1, 0) * z0) / l(1, 1);
    const double z2 = (u * u - l(2, 0) * z0 - l(2, 1) * z1) / l(2, 2);
    return z1 * z1 + z2 * z2;
}

std::optional<std::vector<UnionRow>> collect_union_rows(std::span<const Tracklet> tracklets,
                                                        std::span<const std::size_t> members) {
    std::optional<time::ModifiedJulianDate> reference;
    for (const std::size_t m : members) {
        const auto start = tracklets[m].start_epoch();
        if (start && (!reference || *start < *reference)) reference = start;
    }
    if (!reference) return std::nullopt;
    std::vector<UnionRow> rows;
    for (const std::size_t m : members) {
        for (const auto& o : tracklets[m].observations) {
            const auto& e = o.topocentric_state.elements;
            if (!e.right_ascension || !e.declination) return std::nullopt;
            // Observations of one pool share a time system in practice; a difference the time
            // tables cannot make is the absent result, not a failure of the process.
            const auto dt = o.epoch().sub(*reference);
            if (!dt) return std::nullopt;
            rows.push_back({m, fold_sidereal(dt->in_seconds()), *e.right_ascension, *e.declination,
                            angular_noise_of(o)});
        }
    }
    // Time order, with ties and NaN times broken by tracklet id; the stable sort keeps each
    // tracklet's own observation order among equal keys.
    std::ranges::stable_sort(rows, [&](const UnionRow& a, const UnionRow& b) {
        if (a.t < b.t) return true;
        if (b.t < a.t) return false;
        if (a.t == b.t || std::isnan(a.t) || std::isnan(b.t)) return tracklets[a.tracklet].id < tracklets[b.tracklet].id;
        return false;
    });
    // Each right ascension moves by whole turns into [a0 - pi, a0 + pi): with a0 = 6.2 and 0.1, w
    // = 3.325 and the result is 6.383, i.e. 0.1 + 2 pi, so a crossing of zero stays continuous.
    const double a0 = rows.front().right_ascension;
    for (auto& r : rows) {
        double w = std::fmod(r.right_ascension - a0 + std::numbers::pi, 2.0 * std::numbers::pi);
        if (w < 0.0) w += 2.0 * std::numbers::pi;
        r.right_ascension = a0 + w - std::numbers::pi;
    }
    return rows;
}

std::optional<UnionMotionFit> fit_union_motion(std::span<const UnionRow> rows) {
    if (rows.size() < 3) return std::nullopt;
    double t_min = INFINITY, t_max = -INFINITY;
    for (const auto& r : rows) {
        if (std::isnan(r.t)) continue;
        t_min = std::min(t_min, r.t);
        t_max = std::max(t_max, r.t);
    }
    UnionMotionFit fit;
    fit.mid_time = (t_min + t_max) / 2.0;
    fit.half_span = (t_max - t_min) / 2.0;
    // All rows at one instant, or a non-finite span, leave u undefined, so there is no fit.
    if (!(fit.half_span > 2.220446049250313e-16 && std::isfinite(fit.half_span))) return std::nullopt;
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d ra_rhs = Eigen::Vector3d::Zero(), dec_rhs = Eigen::Vector3d::Zero();
    for (const auto& r : rows) {
        const double u = (r.t - fit.mid_time) / fit.half_span;
        const Eigen::Vector3d x(1.0, u, u * u);
        normal += x * x.transpose();
        ra_rhs += r.right_ascension * x;
        dec_rhs += r.declination * x;
    }
    const Eigen::LLT<Eigen::Matrix3d> llt(normal);
    // A normal matrix that is not positive definite fails the factorisation and yields no fit.
    if (llt.info() != Eigen::Success) return std::nullopt;
    fit.ra_coefficients = llt.solve(ra_rhs);
    fit.dec_coefficients = llt.solve(dec_rhs);
    fit.normal_factor = llt.matrixL();
    fit.row_count = rows.size();
    return fit;
}

std::optional<FitCheckResult> fit_check_union(std::span<const Tracklet> tracklets,
                                              std::span<const std::pair<double, double>> noise_floors,
                                              std::span<const std::size_t> members, double k_sigma) {
    const auto rows = collect_union_rows(tracklets, members);
    if (!rows) return std::nullopt;
    const auto fit = fit_union_motion(*rows);
    if (!fit) return std::nullopt;
    const double n = static_cast<double>(fit->row_count);
    // Repeated member indices collapse to one slot, found for each row by binary search.
    std::vector<std::size_t> sorted_members(members.begin(), members.end());
    std::ranges::sort(sorted_members);
    sorted_members.erase(std::ranges::unique(sorted_members).begin(), sorted_members.end());
    std::vector<double> sums(sorted_members.size(), 0.0);
    std::vector<std::size_t> counts(sorted_members.size(), 0);
    double total = 0.0;
    for (const auto& r : *rows) {
        const auto [floor, rate] = noise_floors[r.tracklet];
        const double lever = std::abs(r.t - fit->mid_time);
        // A quadratic holds only so far: the allowance grows with the arc's rate over the lever arm,
        // linearly near the centre and quadratically beyond.
        const double quadratic = 7.5 * rate * rate * lever * lever;
        // The minimum takes the quadratic term while rate x lever is below 1/7.5 and the linear
        // one beyond: 1e-4 rad/s at 100 s gives 1e-2 linear against 7.5e-4 quadratic, so 7.5e-4. A
        // NaN quadratic falls back to the linear term.
        const double curvature = std::isnan(quadratic) ? rate * lever : std::min(rate * lever, quadratic);
        const double u = (r.t - fit->mid_time) / fit->half_span;
        // Dividing by k_sigma means an error equal to the whole curvature allowance, with no other
        // variance, scores exactly k_sigma.
        const double c = curvature / k_sigma;
        // The floor is inflated by 1 + 1/n + leverage_excess(u), the variance of a predicted
        // value, so rows far from mid_time are judged more leniently.
        const double variance = c * c + r.sigma * r.sigma + floor * floor * (1.0 + 1.0 / n + fit->leverage_excess(u));
        if (!(std::isfinite(variance) && variance > 0.0)) return std::nullopt;
        const double e = union_residual(*fit, r);
        const auto slot = static_cast<std::size_t>(std::ranges::lower_bound(sorted_members, r.tracklet) -
                                                   sorted_members.begin());
        sums[slot] += e * e / variance;
        counts[slot] += 1;
        total += e * e / variance;
    }
    FitCheckResult result;
    // Each member's statistic is the root mean square of its normalised residuals; members that
    // contributed no rows are left out.
    for (std::size_t i = 0; i < sorted_members.size(); ++i)
        if (counts[i] > 0)
            result.members.emplace_back(sorted_members[i], std::sqrt(sums[i] / static_cast<double>(counts[i])));
    result.union_statistic = std::sqrt(total / n);
    return result;
}

std::pair<double, double> tracklet_angular_noise_floor(const Tracklet& tracklet, double rate) {
    std::vector<double> noise;
    for (const auto& o : tracklet.observations) noise.push_back(angular_noise_of(o));
    const double sigma_median = noise.empty() ? DEFAULT_ANGULAR_NOISE : upper_median(std::move(noise));
    const double apparent_rate = std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
    const std::array<std::size_t, 1> self{0};
    const auto rows = collect_union_rows(std::span(&tracklet, 1), self);
    // Without rows or a fit, for example under three observations, the floor is the median sensor
    // noise alone.
    if (!rows) return {sigma_median, apparent_rate};
    const auto fit = fit_union_motion(*rows);
    if (!fit) return {sigma_median, apparent_rate};
    std::vector<double> residuals;
    for (const auto& r : *rows) residuals.push_back(union_residual(*fit, r));
    // 1.4826 x median absolute residual estimates the scatter sigma of a normal sample robustly.
    const double robust = 1.4826 * upper_median(std::move(residuals));
    // The floor never drops below the median sensor noise, and a NaN robust estimate is ignored.
    return {std::isnan(robust) ? sigma_median : std::max(sigma_median, robust), apparent_rate};
}

}  // namespace tarvelo::estimation
