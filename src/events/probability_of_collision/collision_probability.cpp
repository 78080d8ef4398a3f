/*
 * Computes collision probability from two full states and covariance records. aligned checks the
 * inputs and carries both states and cov_b into the inertial frame of cov_a. encounter then sums
 * the two 3x3 position blocks and forms the b-minus-a relative state, and the public entry points
 * hand that to the encounter-plane or sensitivity routine. Each step returns a text error as soon
 * as it fails, so later steps never see unaligned data. The Monte Carlo entry point stops after
 * alignment because it needs each object's whole 6x6 block rather than the combined position
 * block.
 */
#include "events/probability_of_collision/collision_probability.hpp"

#include <fmt/format.h>

#include "events/probability_of_collision/pc_inputs.hpp"

namespace tarvelo::events {
namespace {

using elements::CartesianState;
using elements::CovarianceMatrix;

// Both states and both covariances in the frame of cov_a, the one frame the encounter is formed in.
struct Aligned {
    CartesianState a, b;
    CovarianceMatrix cov_a, cov_b;
};

// What the analytic methods need: the relative position and velocity of b from a, the summed
// position covariance, and the hard-body radius in kilometres.
struct Encounter {
    RelativeEncounter relative;
    Eigen::Matrix3d covariance;  // combined position block [km²]
    double radius;               // combined [km]
};

// The input checks, then the states carried into the covariance's frame (Earth-fixed states
// against an inertial covariance would otherwise put the miss vector and the uncertainty in
// different axes) and cov_b into cov_a's coordinates; or a text naming the frames that could
// not be joined.
std::expected<Aligned, std::string> aligned(const CartesianState& a, const CartesianState& b,
                                            const CovarianceMatrix& ca, const CovarianceMatrix& cb, double hbr_a,
                                            double hbr_b) {
    // The covariance types go in as raw integers, so validate_pc_inputs sees only codes and row
    // counts; it rejects non-inertial types, which is what lets the dereference below assume a
    // frame exists.
    if (auto ok = validate_pc_inputs(a, b, ca.matrix.rows(), static_cast<std::uint8_t>(ca.covariance_type),
                                     cb.matrix.rows(), static_cast<std::uint8_t>(cb.covariance_type), hbr_a, hbr_b);
        !ok)
        return std::unexpected(ok.error());
    // Inertial, as just checked.
    const frames::ReferenceFrame frame = *elements::inertial_frame(ca.covariance_type);
    auto carried_a = a.to_reference_frame(frame);
    // When carrying a fails, carried_b takes a's error, so the one message below reports whichever
    // carry failed first; validation already made both states share a frame, so naming a's frame
    // covers b's too.
    auto carried_b = carried_a ? b.to_reference_frame(frame) : carried_a;
    if (!carried_b) {
        return std::unexpected(fmt::format("states in {} cannot be carried into the covariance frame {}: {}",
                                           frames::to_string(a.reference_frame), frames::to_string(frame),
                                           carried_b.error().message()));
    }
    // The same type means the same frame, so cov_b is kept as is and no conversion can fail.
    if (cb.covariance_type == ca.covariance_type) return Aligned{*carried_a, *carried_b, ca, cb};
    // The conversion is given carried_a, already in the covariance frame, as its state argument.
    auto turned = cb.to_type(ca.covariance_type, *carried_a);
    if (!turned) {
        return std::unexpected(fmt::format("cov_b in {} cannot be carried into the frame of cov_a, {}: {}",
                                           elements::to_string(cb.covariance_type),
                                           elements::to_string(ca.covariance_type), turned.error()));
    }
    return Aligned{*carried_a, *carried_b, ca, *turned};
}

std::expected<Encounter, std::string> encounter(const CartesianState& a, const CartesianState& b,
                                                const CovarianceMatrix& ca, const CovarianceMatrix& cb, double hbr_a,
                                                double hbr_b) {
    const auto in_frame = aligned(a, b, ca, cb, hbr_a, hbr_b);
    if (!in_frame) return std::unexpected(in_frame.error());
    // Only the top-left 3x3 of each record is used, whatever its size; adding them treats the two
    // objects' errors as independent.
    const Eigen::Matrix3d combined =
        position_covariance_3x3(in_frame->cov_a.matrix) + position_covariance_3x3(in_frame->cov_b.matrix);
    auto relative = relative_encounter(in_frame->a, in_frame->b);
    if (!relative) return std::unexpected(relative.error());
    // Hard-body radii arrive in metres while states and covariances are in kilometres: 10 m and 5
    // m give 0.015 km.
    return Encounter{*relative, combined, (hbr_a + hbr_b) / 1000.0};
}

}  // namespace

std::expected<PcReport, std::string> get_probability_of_collision_report(const CartesianState& state_a,
                                                                         const CartesianState& state_b,
                                                                         const CovarianceMatrix& cov_a,
                                                                         const CovarianceMatrix& cov_b, double hbr_a,
                                                                         double hbr_b, HBRShape shape) {
    const auto e = encounter(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b);
    if (!e) return std::unexpected(e.error());
    return probability_of_collision_2d(e->relative.position, e->relative.velocity, e->covariance, shape, e->radius);
}

std::expected<PcSensitivity, std::string> get_probability_of_collision_sensitivity(
    const CartesianState& state_a, const CartesianState& state_b, const CovarianceMatrix& cov_a,
    const CovarianceMatrix& cov_b, double hbr_a, double hbr_b, const PcSensitivitySettings& settings) {
    const auto e = encounter(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b);
    if (!e) return std::unexpected(e.error());
    return probability_of_collision_sensitivity(e->relative.position, e->relative.velocity, e->covariance, e->radius,
                                                settings);
}

std::expected<MonteCarloPcResult, std::string> get_monte_carlo_probability_of_collision(
    const CartesianState& state_a, const CartesianState& state_b, const CovarianceMatrix& cov_a,
    const CovarianceMatrix& cov_b, double hbr_a, double hbr_b, const MonteCarloPcSettings& settings) {
    const auto in_frame = aligned(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b);
    if (!in_frame) return std::unexpected(in_frame.error());
    // Monte Carlo gets the aligned states and the leading 6x6 of each covariance (validation
    // guaranteed at least six rows), and forms its own relative encounter, so missing velocities
    // are caught there.
    return monte_carlo_probability_of_collision(in_frame->a, in_frame->b, in_frame->cov_a.matrix.topLeftCorner<6, 6>(),
                                                in_frame->cov_b.matrix.topLeftCorner<6, 6>(), settings,
                                                (hbr_a + hbr_b) / 1000.0);
}

}  // namespace tarvelo::events
