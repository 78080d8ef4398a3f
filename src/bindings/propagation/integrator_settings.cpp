// ForceModelSettings and IntegratorSettings: the plain configuration records of numerical
// propagation, built from a priority's preset and then changed field by field.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::ForceModelSettings;
using propagation::IntegratorSettings;

namespace TARVELO_FILE_LOCAL {

// A writable field: the value converted (a TypeError names `value`), then stored.
template <typename Record, auto Field>
int set_field(PyObject* self, PyObject* value, void*) {
    // One setter body serves every field of both records. Field is a member pointer, and T is that
    // member's type with const and reference removed.
    return guard_status([&] {
        // A null value means deletion, and fields cannot be deleted.
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        using T = std::remove_cvref_t<decltype(std::declval<Record&>().*Field)>;
        // Declared before the try, so T must be default-constructible.
        T converted;
        try {
            converted = extract<T>(value);
        } catch (const PythonError&) {
            // A conversion failure is rewritten so the TypeError names `value`, then rethrown for
            // guard_status to report.
            rewrap_type_error("value");
            throw;
        }
        // The borrow is taken only after conversion succeeds, so a bad value leaves the record
        // unchanged.
        ExclusiveBorrow borrowed(borrow_of<Record>(self));
        // Moved in, so a list field such as third_bodies is replaced as a whole.
        value_of<Record>(self).*Field = std::move(converted);
        return 0;
    });
}

// Registers one record field as a read-write property, with field_getter for reading and set_field
// for writing.
template <typename Record, auto Field>
TypeBuilder& field(TypeBuilder& builder, const char* name, const char* doc) {
    return builder.property(name, field_getter<Record, Field>, set_field<Record, Field>, doc);
}

// Constructor targets: each record starts as the preset of a PerformancePriority.
ForceModelSettings force_model_preset(PerformancePriority priority) { return ForceModelSettings::preset(priority); }
IntegratorSettings integrator_preset(PerformancePriority priority) { return IntegratorSettings::preset(priority); }
IntegratorSettings new_dp54(PerformancePriority priority) { return IntegratorSettings::new_dp54(priority); }
// default() gives the same result as IntegratorSettings(PerformancePriority.Balanced).
IntegratorSettings default_settings() { return IntegratorSettings::preset(PerformancePriority::Balanced); }

PyObject* force_model_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<ForceModelSettings>(self));
        const ForceModelSettings& f = value_of<ForceModelSettings>(self);
        // gravity_order is optional and is printed as Some(n) or None; for example, 20 prints as
        // "Some(20)".
        const std::string order = f.gravity_order ? fmt::format("Some({})", *f.gravity_order) : "None";
        // fmt prints include_drag as true or false.
        return to_py(fmt::format("ForceModelSettings(drag_model={}, gravity_order={}, include_drag={})",
                                 bodies::to_string(f.drag_model), order, f.include_drag));
    });
}

PyObject* integrator_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<IntegratorSettings>(self));
        const IntegratorSettings& s = value_of<IntegratorSettings>(self);
        // Only priority and step_size appear in the repr; the tolerances, method and force model
        // are left out.
        return to_py(fmt::format("IntegratorSettings(priority={}, step_size={})", to_string(s.performance_priority),
                                 text::plain(s.step_size)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ForceModelSettings>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = ForceModelSettings;
    // Built in steps because field takes the builder by reference; the properties are added in the
    // order of the calls below.
    TypeBuilder builder = class_builder<F>(
        "tarvelo.propagation.ForceModelSettings",
        "Which perturbations the numerical force model evaluates and with which models: the preset of a "
        "PerformancePriority, changed field by field. Values are stored unchecked.");
    builder.constructor<force_model_preset>({req("priority")});
    field<F, &F::gravity_order>(builder, "gravity_order",
                                "Spherical-harmonic degree cap, or None for the gravity model's maximum.");
    field<F, &F::use_adaptive_gravity>(builder, "use_adaptive_gravity",
                                       "Also cap the degree by the satellite's radius band.");
    field<F, &F::include_tides>(builder, "include_tides", "Add the degree-2 solid Earth tides.");
    field<F, &F::include_drag>(builder, "include_drag", "Add atmospheric drag.");
    field<F, &F::use_srp>(builder, "use_srp", "Add solar radiation pressure.");
    field<F, &F::use_shadow>(builder, "use_shadow", "Apply the conical Earth shadow to radiation pressure.");
    field<F, &F::atmosphere_radius>(builder, "atmosphere_radius", "Outer radius of the atmosphere (km).");
    field<F, &F::third_bodies>(builder, "third_bodies", "Point-mass perturbers (CelestialBody list), in order.");
    field<F, &F::drag_model>(builder, "drag_model", "Density model of the drag.");
    field<F, &F::gravity_model>(builder, "gravity_model", "Earth gravity model: mu, radius and coefficients.");
    field<F, &F::central_body>(builder, "central_body", "Body of the central attraction (only Earth integrates).");
    field<F, &F::ephemeris_source>(builder, "ephemeris_source", "Source of the Sun and Moon positions.");
    field<F, &F::frame_transform_priority>(builder, "frame_transform_priority",
                                           "Priority handed to the frame transforms.");
    // Only tp_repr is set; str() uses it through CPython's default object.__str__.
    return builder.slot(Py_tp_repr, reinterpret_cast<void*>(&force_model_repr)).build();
}

PyTypeObject* ClassBinding<IntegratorSettings>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = IntegratorSettings;
    TypeBuilder builder = class_builder<S>(
        "tarvelo.propagation.IntegratorSettings",
        "The integration method, its step ceiling and tolerances, the priority that chose them and one "
        "ForceModelSettings: the Gauss-Jackson 8 preset of a PerformancePriority. Values are stored unchecked.\n\n"
        "Which method suits which orbit (position error after one day against a fine-step reference):\n"
        "    GaussJackson8 at any preset (240 s step): under 0.3 m in LEO, GEO and Molniya orbits. Use it.\n"
        "    DormandPrince54 (new_dp54): Precision stays under 0.1 m; Balanced loses about 50-60 m a day\n"
        "        and Speed 6-9 km a day outside GEO.\n"
        "    RungeKutta4 is fixed-step, for checks: at the 240 s preset step it loses about 2,000 km a day\n"
        "        in LEO and 900 km in a Molniya orbit (0.5 m at GEO). It needs a step near 10 s for\n"
        "        sub-metre results in LEO; each halving of the step cuts its error about thirty-fold.");
    // new_dp54 and default are static, so they are called on the class and each returns new
    // settings.
    builder.constructor<integrator_preset>({req("priority")})
        .def(static_method<"new_dp54", new_dp54>({req("priority")},
                                     "The preset of `priority` integrating with Dormand-Prince 5(4)."))
        .def(static_method<"default", default_settings>({}, "The Balanced preset."));
    // set_field only stores the value; the preset is not run again.
    field<S, &S::performance_priority>(builder, "performance_priority",
                                       "The priority of the preset (recorded only; writing it changes nothing else).");
    field<S, &S::integrator_type>(builder, "integrator_type", "Integration method.");
    field<S, &S::step_size>(builder, "step_size", "Ceiling of the internal step (s).");
    field<S, &S::absolute_tolerance>(builder, "absolute_tolerance",
                                     "Absolute tolerance of the Dormand-Prince steps (km, km/s).");
    field<S, &S::relative_tolerance>(builder, "relative_tolerance", "Relative tolerance of the Dormand-Prince steps.");
    // Example: s.force_model.include_drag = False leaves s unchanged, but f = s.force_model;
    // f.include_drag = False; s.force_model = f changes it.
    field<S, &S::force_model>(builder, "force_model",
                              "A copy of the force model; write a ForceModelSettings back to change it.");
    // As with ForceModelSettings, str() falls back to this repr.
    return builder.slot(Py_tp_repr, reinterpret_cast<void*>(&integrator_repr)).build();
}

}  // namespace tarvelo::py
