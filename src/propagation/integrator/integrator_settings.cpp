/*
 * Builds the preset settings for each performance priority on top of the member defaults.
 */
#include "propagation/integrator/integrator_settings.hpp"

namespace tarvelo::propagation {

ForceModelSettings ForceModelSettings::preset(PerformancePriority priority) {
    ForceModelSettings f;  // the members hold the Precision preset
    // Every preset caps gravity at degree 36; Precision keeps all the other defaults.
    f.gravity_order = 36;
    if (priority == PerformancePriority::Precision) return f;
    // Balanced and Speed switch to NRLMSISE00 and faster frame transforms. Speed also drops to
    // degree 12 and turns tides off.
    f.drag_model = bodies::DragModel::NRLMSISE00;
    f.frame_transform_priority = PerformancePriority::Speed;
    if (priority == PerformancePriority::Speed) {
        f.gravity_order = 12;
        f.include_tides = false;
    }
    return f;
}

IntegratorSettings IntegratorSettings::preset(PerformancePriority priority) {
    IntegratorSettings s;
    s.performance_priority = priority;
    s.force_model = ForceModelSettings::preset(priority);
    // Precision keeps 1e-13 and 1e-11; each lower priority loosens both tolerances a hundredfold.
    if (priority == PerformancePriority::Balanced) {
        s.absolute_tolerance = 1e-10;
        s.relative_tolerance = 1e-8;
    } else if (priority == PerformancePriority::Speed) {
        s.absolute_tolerance = 1e-8;
        s.relative_tolerance = 1e-6;
    }
    return s;
}

IntegratorSettings IntegratorSettings::new_dp54(PerformancePriority priority) {
    IntegratorSettings s = preset(priority);
    // Only the method changes; the step size and everything else come from the preset.
    s.integrator_type = IntegratorType::DormandPrince54;
    return s;
}

}  // namespace tarvelo::propagation
