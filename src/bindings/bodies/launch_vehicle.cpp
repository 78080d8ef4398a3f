// LaunchStage and LaunchVehicle: validated values copied from their parts; every read
// returns fresh copies.
#include "bindings/bodies/launch_vehicle.hpp"

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::LaunchStage;
using events::LaunchVehicle;

namespace TARVELO_FILE_LOCAL {

// make validates its inputs and returns an expected value. value_or_raise raises on an error and
// otherwise returns the stage, with tanks and thruster moved in.
LaunchStage make_stage(double dry_mass, std::vector<bodies::Tank> tanks, bodies::Thruster thruster) {
    return value_or_raise(LaunchStage::make(dry_mass, std::move(tanks), std::move(thruster)));
}
// Same pattern: a failed LaunchVehicle::make becomes a Python exception, and the stages are moved
// into the vehicle.
LaunchVehicle make_vehicle(std::vector<LaunchStage> stages, double payload_mass) {
    return value_or_raise(LaunchVehicle::make(std::move(stages), payload_mass));
}

double stage_propellant(const LaunchStage& s) { return s.propellant_mass(); }
double stage_wet(const LaunchStage& s) { return s.wet_mass(); }
double stage_delta_v(const LaunchStage& s) { return s.delta_v(); }
// Numbers are formatted through text::plain. Propellant mass and delta-v are computed at
// formatting time, not stored.
std::string stage_text(const LaunchStage& s) {
    return fmt::format("LaunchStage(dry_mass={}, propellant_mass={}, delta_v={})", text::plain(s.dry_mass),
                       text::plain(s.propellant_mass()), text::plain(s.delta_v()));
}

double vehicle_dry(const LaunchVehicle& v) { return v.dry_mass(); }
double vehicle_wet(const LaunchVehicle& v) { return v.wet_mass(); }
double vehicle_total(const LaunchVehicle& v) { return v.total_delta_v(); }
// Takes self rather than the value, so the vehicle is borrowed shared for the read. The index is
// unsigned 64-bit, so a negative Python index cannot reach the core call.
double vehicle_stage_delta_v(PyObject* self, std::uint64_t index) {
    SharedBorrow borrowed(borrow_of<LaunchVehicle>(self));
    return value_of<LaunchVehicle>(self).stage_delta_v(index);
}
// Shows the number of stages, not the stages themselves.
std::string vehicle_text(const LaunchVehicle& v) {
    return fmt::format("LaunchVehicle(stages={}, payload_mass={}, total_delta_v={})", v.stages.size(),
                       text::plain(v.payload_mass), text::plain(v.total_delta_v()));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Six read-only properties. propellant_mass, wet_mass and delta_v are derived from the stage on
// every read.
PyTypeObject* ClassBinding<LaunchStage>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = LaunchStage;
    return class_builder<S>("tarvelo.bodies.LaunchStage",
                            "One launch-vehicle stage: dry structure, propellant tanks and one engine.")
        .constructor<make_stage>({req("dry_mass"), req("tanks"), req("thruster")})
        .property("dry_mass", field_getter<S, &S::dry_mass>, nullptr, "Inert (burnout) mass (kg).")
        .property("propellant_mass", derived_getter<S, stage_propellant>, nullptr, "Sum of the tank masses (kg).")
        .property("wet_mass", derived_getter<S, stage_wet>, nullptr, "dry_mass + propellant_mass (kg).")
        .property("delta_v", derived_getter<S, stage_delta_v>, nullptr,
                  "Single-burn delta-v ln(wet / dry) x isp x 0.00980665 (km/s).")
        .property("thruster", field_getter<S, &S::thruster>, nullptr, "A copy of the stage engine.")
        .property("tanks", field_getter<S, &S::tanks>, nullptr, "A new list of tank copies, in attachment order.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<S, stage_text>))
        .identity_hash()
        .build();
}

// The constructor takes stages and payload_mass, both required. stage_delta_v is the only method
// that takes an argument.
PyTypeObject* ClassBinding<LaunchVehicle>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = LaunchVehicle;
    return class_builder<V>("tarvelo.bodies.LaunchVehicle",
                            "A multi-stage launch vehicle: stages bottom-first (index 0 burns first) and a payload.")
        .constructor<make_vehicle>({req("stages"), req("payload_mass")})
        .property("stages", field_getter<V, &V::stages>, nullptr, "A new list of stage copies, bottom-first.")
        .property("payload_mass", field_getter<V, &V::payload_mass>, nullptr, "Injected payload mass (kg).")
        .property("dry_mass", derived_getter<V, vehicle_dry>, nullptr, "Stack dry mass, payload excluded (kg).")
        .property("wet_mass", derived_getter<V, vehicle_wet>, nullptr, "Stack wet mass, payload excluded (kg).")
        .property("total_delta_v", derived_getter<V, vehicle_total>, nullptr,
                  "Sum of the stacked stage delta-v values (km/s).")
        .def(method<"stage_delta_v", vehicle_stage_delta_v>(
            {req("index")}, "Stacked delta-v of stage `index` from the bottom (km/s); 0.0 past the top stage."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<V, vehicle_text>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
