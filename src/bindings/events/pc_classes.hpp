#pragma once
// The Python classes of the collision-probability results and settings, and the static
// methods that compute collision probability, for the class that carries them.
#include "bindings/toolkit/type_builder.hpp"
#include "events/probability_of_collision/collision_probability.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::PcReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::PcSensitivity> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::PcSensitivitySettings> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::MonteCarloPcResult> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::MonteCarloPcSettings> { static PyTypeObject* build(); };

// Adds get_probability_of_collision, get_probability_of_collision_report,
// get_probability_of_collision_with_shape, get_monte_carlo_probability_of_collision and
// get_probability_of_collision_sensitivity as static methods.
TypeBuilder& def_collision_probability_methods(TypeBuilder& builder);

}  // namespace tarvelo::py
