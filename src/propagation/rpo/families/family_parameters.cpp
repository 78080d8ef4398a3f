/*
 * Validates and builds the parameter kinds of the four families and solves each into an insertion
 * state, plus any burns, that FamilyInsertion::from_hill_state turns into a trajectory. The create
 * functions refuse invalid input with a message. The with_ modifiers return copies and ignore
 * invalid values. The free insert dispatches on the FamilyParameters variant.
 */
#include "propagation/rpo/families/family_parameters.hpp"

#include <algorithm>
#include <numbers>

#include <Eigen/Dense>
#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianVector;
using text::plain;

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Zero, negative and NaN spans all fail.
bool positive_span(const time::TimeSpan& span) { return span.in_seconds() > 0.0; }

}  // namespace

std::expected<NMCParameters, std::string> NMCParameters::create(double a) {
    // The negated test also refuses NaN.
    if (!(std::isfinite(a) && a > 0.0))
        return std::unexpected(fmt::format("in_track_semi_major_axis must be finite and strictly positive, got {}",
                                           plain(a)));
    NMCParameters p;
    p.in_track_semi_major_axis = a;
    return p;
}

NMCParameters NMCParameters::with_cross_track_in_quadrature(double amplitude) const {
    NMCParameters p = *this;
    p.cross_track_amplitude = amplitude;
    // psi is fixed from in_plane_phase at the time of the call. Changing phi later does not move
    // it.
    p.cross_track_phase = in_plane_phase + constants::PI / 2.0;
    return p;
}

NMCParameters NMCParameters::with_revolutions(double count) const {
    NMCParameters p = *this;
    if (std::isfinite(count) && count > 0.0) p.revolutions = count;
    return p;
}

// For example, a = 4, b = 1 in quadrature gives p = 2, q = 0.5, s = sqrt(4 + 0.25 - 2) = 1.5, so
// the result is sqrt(1) = 1 = min(2, 1). In phase, s = p + q and the result is 0. The max(0, ...)
// guards against rounding producing a negative square-root argument.
double NMCParameters::minimum_rc_separation() const {
    // Minimum of |((a/2) cos(u + phi), b cos(u + psi))| over u: the smaller root of the
    // quadratic form's eigenvalues, p + q - sqrt(p^2 + q^2 + 2pq cos 2(psi - phi)).
    const double a = in_track_semi_major_axis;
    const double b = cross_track_amplitude;
    const double p = a * a * 0.125;
    const double q = b * b * 0.5;
    const double s = std::sqrt(std::max(0.0, std::cos(2.0 * (cross_track_phase - in_plane_phase)) * (2.0 * p * q) +
                                                 (p * p + q * q)));
    return std::sqrt(std::max(0.0, q + p - s));
}

TargetingResult<FamilyInsertion> NMCParameters::insert(double n, const time::ModifiedJulianDate& epoch) const {
    const double a = in_track_semi_major_axis;
    const double sp = std::sin(in_plane_phase), cp = std::cos(in_plane_phase);
    const double ss = std::sin(cross_track_phase), cs = std::cos(cross_track_phase);
    // This is the ellipse at u = 0, with velocity from the derivative times n. With phi = 0 the
    // position is (a/2, y_c, b cos psi) and the velocity is (0, -a n, -b n sin psi). No burns are
    // added.
    const CartesianVector position{a / 2.0 * cp, in_track_center_offset - a * sp, cross_track_amplitude * cs};
    const CartesianVector velocity{-(a / 2.0) * n * sp, -a * n * cp, -cross_track_amplitude * n * ss};
    return FamilyInsertion::from_hill_state(RelativeOrbitFamily::NMC, epoch, position, velocity,
                                            time::TimeSpan::from_seconds(revolutions * TWO_PI / n), n, {});
}

std::expected<FMCParameters, std::string> FMCParameters::create(double range, double arc_span, double plane_angle,
                                                                std::uint64_t leg_count) {
    // leg_count of 0 is refused because get_vertices and insert divide by it. The duration is left
    // unset.
    if (!(std::isfinite(range) && range > 0.0 && std::isfinite(arc_span) && arc_span > 0.0 &&
          std::isfinite(plane_angle) && leg_count >= 1))
        return std::unexpected(fmt::format("a forced-motion arc needs a positive range and arc span, a finite plane "
                                           "angle, and at least one leg, got {} km, {} rad, {} rad, {} legs",
                                           plain(range), plain(arc_span), plain(plane_angle), leg_count));
    FMCParameters p;
    p.range = range;
    p.arc_span = arc_span;
    p.plane_angle = plane_angle;
    p.leg_count = leg_count;
    return p;
}

FMCParameters FMCParameters::with_duration(const time::TimeSpan& span) const {
    FMCParameters p = *this;
    if (positive_span(span)) p.duration = span;
    return p;
}

time::TimeSpan FMCParameters::get_duration(double n) const {
    // With arc_span = pi and n = 0.001 rad/s this gives about 3141.6 s. n = 0 gives a non-finite
    // span, which insert rejects.
    return duration ? *duration : time::TimeSpan::from_seconds(arc_span / n);
}

std::vector<CartesianVector> FMCParameters::get_vertices() const {
    std::vector<CartesianVector> vertices;
    vertices.reserve(leg_count + 1);
    const double cp = std::cos(plane_angle), sp = std::sin(plane_angle);
    for (std::uint64_t j = 0; j <= leg_count; ++j) {
        // Vertices sweep from the radial axis. For example, range 1, arc_span pi and 2 legs give
        // (1, 0, 0), then (0, cp, sp), then (-1, 0, 0) up to rounding.
        const double alpha = (arc_span * static_cast<double>(j)) / static_cast<double>(leg_count);
        const double in_plane = range * std::sin(alpha);
        vertices.push_back({range * std::cos(alpha), cp * in_plane, sp * in_plane});
    }
    return vertices;
}

TargetingResult<FamilyInsertion> FMCParameters::insert(double n, const time::ModifiedJulianDate& epoch) const {
    const time::TimeSpan total = get_duration(n);
    // Every leg lasts tau. A non-finite or non-positive tau is a span error.
    const double tau = total.in_seconds() / static_cast<double>(leg_count);
    if (!(std::isfinite(tau) && tau > 0.0)) return std::unexpected(TargetingError::span(total.in_seconds()));
    const ClohessyWiltshireModel model{n};
    const Matrix6 phi = model.state_transition_matrix(tau);
    const Eigen::Matrix3d rr = phi.topLeftCorner<3, 3>();
    const Eigen::Matrix3d rv = phi.topRightCorner<3, 3>();
    const Eigen::Matrix3d vr = phi.bottomLeftCorner<3, 3>();
    const Eigen::Matrix3d vv = phi.bottomRightCorner<3, 3>();
    // One decomposition serves every leg: they all last tau. Singular values at or below 1e-12 of
    // the largest count as zero, giving the minimum-norm least-squares departure velocity.
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(rv, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d sigma = svd.singularValues();
    // Eigen returns singular values in descending order, so sigma(0) is the largest. If it is 0,
    // the cutoff is 0 and nothing is inverted.
    const double cutoff = 1e-12 * sigma(0);
    Eigen::Vector3d inverse = Eigen::Vector3d::Zero();
    for (int i = 0; i < 3; ++i)
        if (sigma(i) > cutoff) inverse(i) = 1.0 / sigma(i);
    const Eigen::Matrix3d pseudo_inverse = svd.matrixV() * inverse.asDiagonal() * svd.matrixU().transpose();

    const auto vertices = get_vertices();
    std::vector<Eigen::Vector3d> departures;
    departures.reserve(leg_count);
    for (std::uint64_t k = 0; k < leg_count; ++k) {
        // r is the position change the departure velocity must supply beyond the free drift from
        // vertex k, solved through rv u = r.
        const Eigen::Vector3d r = vertices[k + 1].to_eigen() - rr * vertices[k].to_eigen();
        const Eigen::Vector3d u = pseudo_inverse * r;
        // If the residual exceeds 1e-9 * range, or is NaN, the leg is uncontrollable.
        if (!((rv * u - r).norm() <= 1e-9 * range)) return std::unexpected(TargetingError::uncontrollable({}));
        departures.push_back(u);
    }
    std::vector<RelativeBurn> burns;
    // Burns fall only at interior vertices, at j * tau. Each is the next departure velocity minus
    // the arrival velocity of the previous leg. A single leg has no burns, and the last vertex
    // gets none.
    for (std::uint64_t j = 1; j < leg_count; ++j) {
        const Eigen::Vector3d arrival = vr * vertices[j - 1].to_eigen() + vv * departures[j - 1];
        burns.emplace_back(add_seconds(epoch, static_cast<double>(j) * tau),
                           CartesianVector::from_eigen(departures[j] - arrival));
    }
    // The first departure velocity is the velocity argument, which from_hill_state offsets as a
    // rotating-frame velocity.
    return FamilyInsertion::from_hill_state(RelativeOrbitFamily::FMC, epoch, vertices[0],
                                            CartesianVector::from_eigen(departures[0]), total, n, std::move(burns));
}

std::expected<DriftParameters, std::string> DriftParameters::create(double radial_offset, double cross_track_amplitude,
                                                                    double insertion_lead) {
    // The cross-track amplitude may be zero, and the radial offset may have either sign but not be
    // zero.
    if (!(std::isfinite(radial_offset) && radial_offset != 0.0 && std::isfinite(cross_track_amplitude) &&
          cross_track_amplitude >= 0.0 && std::isfinite(insertion_lead) && insertion_lead > 0.0))
        return std::unexpected(fmt::format("a drift needs a finite non-zero radial offset, a non-negative cross-track "
                                           "amplitude, and a strictly positive insertion lead, got {}, {}, {} km",
                                           plain(radial_offset), plain(cross_track_amplitude), plain(insertion_lead)));
    // The aggregate order is offset, amplitude, lead, oscillation. The oscillation starts at 0.
    return DriftParameters{radial_offset, cross_track_amplitude, insertion_lead, 0.0};
}

std::expected<DriftParameters, std::string> DriftParameters::co_elliptic(double radial_offset, double insertion_lead) {
    if (!(std::isfinite(radial_offset) && radial_offset != 0.0 && std::isfinite(insertion_lead) &&
          insertion_lead > 0.0))
        return std::unexpected(fmt::format("a co-elliptic corridor needs a finite non-zero radial offset and a "
                                           "strictly positive insertion lead, got {}, {} km",
                                           plain(radial_offset), plain(insertion_lead)));
    return DriftParameters{radial_offset, 0.0, insertion_lead, 0.0};
}

DriftParameters DriftParameters::with_radial_oscillation(double s) const {
    DriftParameters p = *this;
    if (std::isfinite(s) && s >= 0.0) p.radial_oscillation = s;
    return p;
}

double DriftParameters::cpa_range() const {
    const double c = std::abs(radial_offset);
    const double s = radial_oscillation;
    // While s < |dr| the result is the radial gap alone.
    if (s < c) return c - s;
    // The oscillation reaches the v-bar: search the phase theta = n t around closest approach.
    const double lead = radial_offset >= 0.0 ? insertion_lead : -insertion_lead;
    // theta_c is the phase n t at which the mean drift -1.5 dr theta cancels the lead. For
    // example, L = 3 and dr = 1 give theta_c = 2.
    const double theta_c = insertion_lead / (1.5 * c);
    // With s = 1 and c = 1, w = 6 / 1.5 = 4, so lo = max(2 - 4, 0) = 0 and hi = min(6, 4) = 4.
    const double w = (4.0 * s + 2.0 * c) / (1.5 * c);
    const double lo = theta_c - w > 0.0 ? theta_c - w : 0.0;
    // A NaN sum falls back to 2 theta_c.
    const double hi = std::isnan(theta_c + w) ? 2.0 * theta_c : std::min(theta_c + w, 2.0 * theta_c);
    // phi0 makes alpha equal pi (above) or 0 (below) at theta_c, matching the phase that insert
    // uses at closest approach.
    const double phi0 = (radial_offset > 0.0 ? PI : 0.0) - theta_c;
    auto d2 = [&](double theta) {
        const double alpha = theta + phi0;
        const double radial = radial_offset + s * std::cos(alpha);
        const double in_track = lead - 1.5 * radial_offset * theta - 2.0 * s * std::sin(alpha);
        const double cross = cross_track_amplitude * std::sin(alpha);
        return radial * radial + in_track * in_track + cross * cross;
    };
    const double count = std::ceil((hi - lo) / 0.05);
    // A coarse scan at 0.05 rad finds the basin (at most a million samples, so an oscillation
    // vastly larger than the offset cannot run the scan for ever); 120 ternary steps shrink it.
    const std::uint64_t samples = count > 0.0 ? (count >= 1e6 ? 1'000'000 : static_cast<std::uint64_t>(count)) : 1;
    const double width = (hi - lo) / static_cast<double>(samples);
    std::uint64_t best = 0;
    double best_d2 = d2(lo);
    for (std::uint64_t i = 1; i <= samples; ++i) {
        const double value = d2(lo + static_cast<double>(i) * width);
        if (value < best_d2) {
            best_d2 = value;
            best = i;
        }
    }
    // The bracket is one width either side of the best sample, clamped to [lo, hi]. When best is
    // 0, the bracket starts at lo.
    double a = lo + static_cast<double>(best > 0 ? best - 1 : 0) * width;
    const double upper = lo + static_cast<double>(best + 1) * width;
    double b = std::isnan(upper) ? hi : std::min(upper, hi);
    // Each step keeps two thirds of the bracket, so 120 steps shrink it to about 1e-21 of its
    // width.
    for (int step = 0; step < 120; ++step) {
        const double t = (b - a) / 3.0;
        const double m1 = a + t, m2 = b - t;
        if (d2(m2) > d2(m1))
            b = m2;
        else
            a = m1;
    }
    return std::sqrt(d2((a + b) / 2.0));
}

TargetingResult<FamilyInsertion> DriftParameters::insert(double n, const time::ModifiedJulianDate& epoch) const {
    // For example, n = 0.001, dr = 1 and L = 3 give a rate of -0.0015 km/s and t_c = 2000 s, so n
    // t_c = 2 agrees with theta_c in cpa_range.
    const double rate = -1.5 * n * radial_offset;
    const double t_c = insertion_lead / std::abs(rate);
    // n = 0 or dr = 0 makes t_c infinite, which is a span error.
    if (!(std::isfinite(t_c) && t_c > 0.0)) return std::unexpected(TargetingError::span(t_c));
    // g is the phase at insertion. After t_c it advances to pi (above) or 0 (below), the closest
    // approach.
    const double g = (radial_offset > 0.0 ? PI : 0.0) - n * t_c;
    const double lead = radial_offset >= 0.0 ? insertion_lead : -insertion_lead;
    const double s = radial_oscillation;
    const double b = cross_track_amplitude;
    // The cross-track term b cos(g + pi/2) equals -b sin g. The flight lasts 2 t_c, symmetric
    // about closest approach, with no burns.
    const CartesianVector position{radial_offset + s * std::cos(g), lead - 2.0 * s * std::sin(g),
                                   b * std::cos(g + PI / 2.0)};
    const CartesianVector velocity{-n * s * std::sin(g), rate - 2.0 * n * s * std::cos(g),
                                   -n * b * std::sin(g + PI / 2.0)};
    return FamilyInsertion::from_hill_state(RelativeOrbitFamily::DRIFT, epoch, position, velocity,
                                            time::TimeSpan::from_seconds(2.0 * t_c), n, {});
}

std::expected<PerchParameters, std::string> PerchParameters::create(double offset, const time::TimeSpan& hold) {
    if (!(std::isfinite(offset) && offset != 0.0 && positive_span(hold)))
        return std::unexpected(fmt::format("a perch needs a finite non-zero in-track offset and a strictly positive "
                                           "hold, got offset {} km and {} s",
                                           plain(offset), plain(hold.in_seconds())));
    // The aggregate order is hold, then offset.
    return PerchParameters{hold, offset};
}

TargetingResult<FamilyInsertion> PerchParameters::insert(double n, const time::ModifiedJulianDate& epoch) const {
    // The rotating-frame velocity is zero, so from_hill_state yields (-n y0, 0, 0) and the chaser
    // holds still relative to the target.
    return FamilyInsertion::from_hill_state(RelativeOrbitFamily::PERCH, epoch, {0.0, in_track_offset, 0.0}, {},
                                            hold_duration, n, {});
}

TargetingResult<FamilyInsertion> insert(const FamilyParameters& parameters, double n,
                                        const time::ModifiedJulianDate& epoch) {
    // Calls the insert of whichever alternative the variant holds.
    return std::visit([&](const auto& p) { return p.insert(n, epoch); }, parameters);
}

}  // namespace tarvelo::propagation
