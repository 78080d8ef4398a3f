// AdvancedStateBundle: a read-only snapshot of one satellite in four representations.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {

// No constructor is registered here and every property has a null setter. From Python, a bundle
// can therefore only be read, never built or changed. The Cartesian and osculating Keplerian
// values use reference_frame, while both fitted element sets are described as TEME. The drag and
// radiation-pressure coefficients come from the source satellite's properties, not from the fits.
PyTypeObject* ClassBinding<elements::AdvancedStateBundle>::build() {
    using B = elements::AdvancedStateBundle;
    return class_builder<B>("tarvelo.elements.AdvancedStateBundle",
                            "A satellite's osculating Cartesian and Keplerian states with SGP4 and SGP4-XP element "
                            "sets fitted at one epoch.")
        .property("epoch", field_getter<B, &B::epoch>, nullptr, "Common epoch of the osculating snapshot.")
        .property("reference_frame", field_getter<B, &B::reference_frame>, nullptr,
                  "Frame of cartesian_state and osculating_keplerian; the element sets are in TEME.")
        .property("cartesian_state", field_getter<B, &B::cartesian_state>, nullptr,
                  "Osculating Cartesian state at epoch (km, km/s).")
        .property("osculating_keplerian", field_getter<B, &B::osculating_keplerian>, nullptr,
                  "Osculating Keplerian elements of cartesian_state.")
        .property("mean_kozai_gp", field_getter<B, &B::mean_kozai_gp>, nullptr,
                  "Fitted MeanKozaiGP element set (TEME).")
        .property("mean_brouwer_xp", field_getter<B, &B::mean_brouwer_xp>, nullptr,
                  "Fitted MeanBrouwerXP element set (TEME).")
        .property("drag_coefficient", field_getter<B, &B::drag_coefficient>, nullptr,
                  "Drag coefficient of the source satellite's properties.")
        .property("srp_coefficient", field_getter<B, &B::srp_coefficient>, nullptr,
                  "Radiation-pressure coefficient of the source satellite's properties.")
        .build();
}

}  // namespace tarvelo::py
