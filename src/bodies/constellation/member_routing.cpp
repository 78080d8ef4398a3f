#include "bodies/constellation/member_routing.hpp"

#include <cmath>

namespace tarvelo::bodies::routing {

bool join_integrator_batch(std::optional<propagation::BatchIntegrator>& batch, const std::string& key,
                           const Satellite& member) {
    const auto& settings = member.integrator.settings();
    if (!batch) batch.emplace(settings);
    const auto& first = batch->settings();
    const auto& a = first.force_model;
    const auto& b = settings.force_model;
    // Tolerances, priority, tides, adaptive gravity, atmosphere radius, central body and frame
    // priority are not compared: the batch runs everyone with the first member's.
    const bool joins = first.integrator_type == settings.integrator_type &&
                       std::abs(first.step_size - settings.step_size) <= 1e-9 && a.gravity_model == b.gravity_model &&
                       a.gravity_order == b.gravity_order && a.include_drag == b.include_drag &&
                       a.drag_model == b.drag_model && a.use_srp == b.use_srp && a.use_shadow == b.use_shadow &&
                       a.third_bodies == b.third_bodies && a.ephemeris_source == b.ephemeris_source;
    if (joins) batch->add_satellite({*member.cartesian_state, key, member.properties()});
    return joins;
}

}  // namespace tarvelo::bodies::routing
