/*
 * Clears a run context between propagation calls.
 */
#include "propagation/integrator/run_context.hpp"

namespace tarvelo::propagation {

void RunContext::reset(std::shared_ptr<const ForceTable> table) {
    density_slot.reset();
    inclination_slot.reset();
    tide_slot.reset();
    sun_slot.reset();
    moon_slot.reset();
    drag_inputs_slot.reset();
    third_body_slot = {};
    rotation_cache.clear();
    sun_moon_cache.clear();
    finals_cache = {};
    // The table is taken last, after every value cached under the old one is gone.
    force_table = std::move(table);
}

}  // namespace tarvelo::propagation
