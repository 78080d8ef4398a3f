/*
 * Declares the Python type bindings for eleven launch-related event types: injection targets, kick
 * triggers, gravity-turn steering, ascent profiles, injection envelope config, samples and
 * envelopes, divert configs and samples, launch reachable sets and scenario artifacts. Each is a
 * ClassBinding specialization that exposes one static build() returning the Python type object,
 * and the .cpp files of this submodule define those functions. The event headers are included so
 * the specializations name complete types for every file that binds or converts them.
 */
#pragma once
// The launch classes of the `elements` submodule: injection targets, ascent profiles,
// injection envelopes, divert reachable sets and scenario artifacts.
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/ascent_profile/ascent_profile.hpp"
#include "events/launch/injection_envelope/injection_envelope.hpp"
#include "events/launch/injection_target/injection_target.hpp"
#include "events/launch/launch_reachable_set/launch_reachable_set.hpp"
#include "events/launch/scenario_artifact/scenario_artifact.hpp"

namespace tarvelo::py {

// Each specialization only declares build(). A type listed here whose build() is never defined
// fails at link time rather than at import.
template <> struct ClassBinding<events::InjectionTarget> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::KickTrigger> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::GravityTurnSteering> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::AscentProfile> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::InjectionEnvelopeConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::InjectionSample> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::InjectionEnvelope> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::DivertConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::DivertSample> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchReachableSet> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::ScenarioArtifact> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
