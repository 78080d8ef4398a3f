/*
 * Computes impulses at the scheduled burn epochs that bring the chaser to a relative waypoint
 * under the Clohessy-Wiltshire model. solve_with_residual first checks the span, the schedule, the
 * constraint and unknown counts and the burn epochs. It then builds the right-hand side, either
 * from target minus free drift or from a supplied miss, stacks one three-column block per burn
 * into the Jacobian, and solves through the Gram matrix J J^T. solve wraps it for the seed plan.
 * The corrector calls solve_with_residual again with measured misses, and gets the same matrix
 * each time because the Jacobian never depends on the right-hand side.
 */
#include "propagation/targeting/plan_assembler.hpp"

#include <cmath>
#include <limits>

namespace tarvelo::propagation {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Largest absolute row sum.
double infinity_norm(const MatrixXd& m) { return m.cwiseAbs().rowwise().sum().maxCoeff(); }

// Rows the schedule has no authority over: those whose size in the control matrix is below
// 1e-8 of the largest; every constrained row when nothing has any size.
std::vector<TargetDirection> unreachable_directions(const MatrixXd& gram) {
    const Eigen::Index m = gram.rows();
    std::vector<double> size(static_cast<std::size_t>(m));
    double largest = 0.0;
    bool any = false;
    for (Eigen::Index k = 0; k < m; ++k) {
        // A negative diagonal is clamped to zero. A NaN diagonal stays NaN and is skipped when
        // seeding the largest size.
        size[static_cast<std::size_t>(k)] = std::sqrt(std::max(gram(k, k), 0.0));
        if (std::isnan(size[static_cast<std::size_t>(k)])) continue;
        largest = any ? std::max(largest, size[static_cast<std::size_t>(k)]) : size[static_cast<std::size_t>(k)];
        any = true;
    }
    std::vector<TargetDirection> out;
    for (Eigen::Index k = 0; k < m; ++k)
        if (!(largest > 0.0) || size[static_cast<std::size_t>(k)] < 1e-8 * largest)
            out.push_back(static_cast<TargetDirection>(k));
    return out;
}

}  // namespace

TargetingResult<ManeuverPlanAssembler::Solution> ManeuverPlanAssembler::solve_with_residual(
    const std::optional<VectorXd>& residual) const {
    const auto span = span_seconds(arrival_epoch, initial_state.epoch);
    if (!span) return std::unexpected(span.error());
    const double total = *span;
    // The negated test also rejects a NaN span.
    if (!(total > 0.0)) return std::unexpected(TargetingError::span(total));
    if (burn_epochs.empty()) return std::unexpected(TargetingError::of(TargetingErrorKind::EmptySchedule));
    // Each burn gives three unknowns, so one burn against a velocity target (6 constraints, 3
    // unknowns) is refused as overdetermined.
    const std::size_t m = target.constraint_count(), unknowns = 3 * burn_epochs.size();
    if (unknowns < m) return std::unexpected(TargetingError::overdetermined(m, unknowns));
    const double n = model.mean_motion;
    // This runs on both paths, so a state that is not tagged RIC or has no velocity fails even
    // when a residual is supplied.
    const auto start = hill_state_from_ric(initial_state, n);
    if (!start) return std::unexpected(start.error());
    std::vector<double> lead(burn_epochs.size());
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) {
        const auto offset = span_seconds(burn_epochs[i], initial_state.epoch);
        if (!offset) return std::unexpected(offset.error());
        if (*offset < 0.0) return std::unexpected(TargetingError::burn_outside_span(i, -*offset));
        if (*offset > total) return std::unexpected(TargetingError::burn_outside_span(i, *offset - total));
        const auto to_arrival = span_seconds(arrival_epoch, burn_epochs[i]);
        if (!to_arrival) return std::unexpected(to_arrival.error());
        // lead[i] is the burn's time to arrival, the argument of its transfer blocks below.
        lead[i] = *to_arrival;
    }

    const Eigen::Index rows = static_cast<Eigen::Index>(m);
    VectorXd b(rows);
    if (residual) {
        b = *residual;
        // The position miss arrives in km and is scaled by n to match the n-scaled position rows.
        b.head<3>() *= n;
    } else {
        const HillState drift = model.transition(*start, total);
        const auto& c = target.center;
        b.head<3>() = n * Eigen::Vector3d(c.x - drift[0], c.y - drift[1], c.z - drift[2]);
        if (target.velocity) {
            // The static centre in the rotating convention at the target centre: v - w x c.
            const auto& v = target.velocity->center;
            b.tail<3>() = Eigen::Vector3d(v.x + n * c.y - drift[3], v.y - n * c.x - drift[4], v.z - drift[5]);
        }
    }

    MatrixXd jacobian(rows, static_cast<Eigen::Index>(unknowns));
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) {
        const auto column = static_cast<Eigen::Index>(3 * i);
        // Columns 3i to 3i+2 belong to burn i; only the position block carries the factor n.
        jacobian.block<3, 3>(0, column) = n * model.position_from_velocity(lead[i]);
        if (target.velocity) jacobian.block<3, 3>(3, column) = model.velocity_from_velocity(lead[i]);
    }
    const MatrixXd gram = jacobian * jacobian.transpose();

    Solution solution;
    // The system is square when unknowns equal constraints, e.g. one burn for a position target or
    // two burns for a velocity target.
    solution.square = unknowns == m;
    // A zero pivot alone counts as singular here; near-singularity is the condition check's to judge.
    Eigen::FullPivLU<MatrixXd> gram_lu(gram);
    gram_lu.setThreshold(std::numeric_limits<double>::min());
    bool solved = gram_lu.isInvertible();
    if (solved) {
        const MatrixXd inverse = gram_lu.inverse();
        // The Gram matrix roughly squares J's conditioning, and the square root brings it back.
        // Example: norms 4 and 1e12 give 2e6, which is under the default 1e8.
        solution.condition_number = std::sqrt(infinity_norm(gram) * infinity_norm(inverse));
        VectorXd dv;
        if (solution.square) {
            Eigen::FullPivLU<MatrixXd> lu(jacobian);
            lu.setThreshold(std::numeric_limits<double>::min());
            solved = lu.isInvertible();
            if (solved) dv = lu.solve(b);
        } else {
            dv = jacobian.transpose() * gram_lu.solve(b);
        }
        if (solved) {
            // Non-finite impulses are still stored, but the check below rejects that solution.
            solved = dv.allFinite();
            for (std::size_t i = 0; i < burn_epochs.size(); ++i)
                solution.delta_vs.push_back(dv.segment<3>(static_cast<Eigen::Index>(3 * i)));
        }
    }
    // The negated comparison also fails a NaN condition number. The list of named directions may
    // be empty.
    if (!solved || !(solution.condition_number <= maximum_condition_number))
        return std::unexpected(TargetingError::uncontrollable(unreachable_directions(gram)));
    return solution;
}

TargetingResult<ManeuverPlan> ManeuverPlanAssembler::solve() const {
    auto solution = solve_with_residual(std::nullopt);
    if (!solution) return std::unexpected(solution.error());
    ManeuverPlan plan{burn_epochs, {}, std::string(ClohessyWiltshireModel::name), solution->square, {}, {}};
    for (const auto& dv : solution->delta_vs) plan.delta_vs.push_back(elements::CartesianVector::from_eigen(dv));
    return plan;
}

}  // namespace tarvelo::propagation
