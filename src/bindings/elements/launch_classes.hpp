#pragma once
// The launch classes of the `elements` submodule: injection targets, ascent profiles,
// injection envelopes and divert reachable sets.
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/injection_target/injection_target.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::InjectionTarget> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
