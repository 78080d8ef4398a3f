/*
 * Scores one site's observer ephemeris against every target. It optionally builds a bistatic gate
 * from the transmitters and link budget. It then builds an access grid, either from the shared
 * context or by sampling on its own. Finally it evaluates access per target and folds window
 * counts and durations into a SiteCoverage. The three lists of the gate run in parallel, one entry
 * per transmitter in transmitter order.
 */
#include "events/coverage_grid/site_coverage.hpp"

#include <cmath>
#include <vector>

#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/coverage_access.hpp"
#include "parallel/long_call.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::events {

bodies::BistaticGate bistatic_gate(std::span<const bodies::Transmitter> transmitters,
                                   const bodies::BistaticLinkBudget& link_budget) {
    bodies::BistaticGate gate;
    gate.transmitters.assign(transmitters.begin(), transmitters.end());
    for (const auto& transmitter : transmitters) {
        const auto x = transmitter.position.to_earth_fixed();
        gate.earth_fixed_positions.emplace_back(x[0], x[1], x[2]);
        // The budget gives the squared range product; its square root is the (Rt Rr)max bound that
        // the gate compares against.
        gate.maximum_range_products.push_back(std::sqrt(link_budget.max_range_product_squared(transmitter)));
    }
    return gate;
}

std::expected<SiteCoverage, std::string> score_coverage_site(const elements::Ephemeris& site,
                                                             const bodies::SensorConstraints& constraints,
                                                             const CoverageInputs& inputs) {
    std::optional<bodies::BistaticGate> gate;
    // The gate is rebuilt on every call, which means once per sensor and site pair.
    if (inputs.link_budget && !inputs.transmitters.empty()) gate = bistatic_gate(inputs.transmitters, *inputs.link_budget);
    const bodies::BistaticGate* gate_ptr = gate ? &*gate : nullptr;
    const bool shadow = !constraints.allow_sensor_eclipse;

    // A context whose transmitters are not this gate's cannot place them: sample on our own.
    const auto* context = inputs.context;
    // Only the transmitter count is compared; an equal count is taken as the same transmitters.
    if (context && gate && context->transmitter_positions.front().size() != gate->transmitters.size()) context = nullptr;
    bodies::SensorAccessGrid grid;
    if (context) {
        grid = bodies::SensorAccessGrid::build(site, *context, gate.has_value(), shadow);
    } else {
        auto owned = bodies::SensorAccessGrid::build_owned(site, inputs.start, inputs.end, gate_ptr, shadow,
                                                         inputs.step_seconds);
        if (!owned) return std::unexpected(owned.error());
        grid = std::move(*owned);
    }
    // The site looks along its own vertical: the boresight at each sample is its position.
    std::vector<std::optional<Eigen::Vector3d>> boresight(grid.observer_positions.begin(), grid.observer_positions.end());

    SiteCoverage tally;
    for (std::size_t i = 0; i < inputs.targets.size(); ++i) {
        parallel::checkpoint();  // a site against thousands of targets takes seconds
        const elements::Ephemeris& target = *inputs.targets[i];
        std::span<const Eigen::Vector3d> positions;
        // With a context, this is the context's positions of target i, which is why targets must
        // be in the order the context was built from; without one the span stays empty.
        if (context) positions = context->target_positions[i];
        const auto report = bodies::evaluate_coverage_access(site, grid, boresight, target, constraints, positions, gate_ptr);
        double dwell = 0.0;
        for (const auto& window : report.accesses)
            dwell += eop::elapsed_seconds(window.end_epoch, window.start_epoch).value_or(0.0);
        const std::size_t windows = report.accesses.size();
        tally.total_access_time += dwell;
        tally.pass_count += static_cast<std::uint32_t>(windows);
        // windows >= 1 stops min_observations = 0 from covering a target with no windows. Example:
        // with min_observations 3 and 2 windows of 60 s each, pass_count rises by 2 and
        // total_access_time by 120 s, but the target is not covered.
        if (windows >= 1 && windows >= inputs.min_observations) {
            tally.covered_targets.insert(target.satellite_id);
            tally.covered_dwell += dwell;
        }
    }
    return tally;
}

}  // namespace tarvelo::events
