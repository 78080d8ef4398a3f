#include "propagation/integrator/integrator_settings.hpp"

namespace tarvelo::propagation {

IntegratorSettings IntegratorSettings::preset(PerformancePriority priority) {
    IntegratorSettings s;
    s.performance_priority = priority;
    ForceModelSettings& f = s.force_model;
    switch (priority) {
        case PerformancePriority::Precision:
            break;  // the member defaults
        case PerformancePriority::Balanced:
            s.absolute_tolerance = 1e-10;
            s.relative_tolerance = 1e-8;
            f.drag_model = bodies::DragModel::NRLMSISE00;
            f.frame_transform_priority = PerformancePriority::Speed;
            break;
        case PerformancePriority::Speed:
            s.absolute_tolerance = 1e-8;
            s.relative_tolerance = 1e-6;
            f.gravity_order = 12;
            f.include_tides = false;
            f.drag_model = bodies::DragModel::NRLMSISE00;
            f.frame_transform_priority = PerformancePriority::Speed;
            return s;
    }
    f.gravity_order = 36;
    return s;
}

IntegratorSettings IntegratorSettings::new_dp54(PerformancePriority priority) {
    IntegratorSettings s = preset(priority);
    s.integrator_type = IntegratorType::DormandPrince54;
    return s;
}

}  // namespace tarvelo::propagation
