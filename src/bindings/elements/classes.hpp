/*
 * Declares the Python-class hooks for every element, state and estimation value that bindings
 * exchange: one explicit specialization of ClassBinding per C++ type, each with a static build()
 * that returns that type's PyTypeObject. The header pulls in the element and estimation headers so
 * every specialization names a complete type. A binding file defines build() by chaining
 * class_builder calls (constructor, slots, properties, methods) and ending in .build(), as the
 * CartesianState and CartesianVector bindings do. Because all specializations sit in this one
 * header, any binding that includes it reaches the same declaration when it converts these values.
 */
#pragma once
// The Python classes of the element and state values, so that any binding can
// take or return them through py::extract / py::to_py / py::wrap.
#include "bindings/toolkit/type_builder.hpp"
#include "elements/advanced_state_bundle.hpp"
#include "elements/bore_to_body_angles.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/compressed_ephemeris.hpp"
#include "elements/equinoctial_state.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/horizon_state.hpp"
#include "elements/topocentric_state.hpp"
#include "elements/keplerian_state.hpp"
#include "elements/orbit_plot.hpp"
#include "elements/spherical_vector.hpp"
#include "elements/tle.hpp"
#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"

namespace tarvelo::py {

// Each build() is declared here and defined in that class's binding source.
template <> struct ClassBinding<elements::AdvancedStateBundle> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::CartesianVector> { static PyTypeObject* build(); };
// Its build() adds frame conversion, relative states and Keplerian conversion methods.
template <> struct ClassBinding<elements::CartesianState> { static PyTypeObject* build(); };
// Its build() registers no constructor; instances come from the static compress method.
template <> struct ClassBinding<elements::CompressedEphemeris> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::KeplerianElements> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::KeplerianState> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::EquinoctialElements> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::EquinoctialState> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::TLE> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::TLEForceTerms> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::GeodeticPosition> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::SphericalVector> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::BoreToBodyAngles> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::OrbitPlotState> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::OrbitPlotData> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::HorizonElements> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::HorizonState> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::TopocentricElements> { static PyTypeObject* build(); };
template <> struct ClassBinding<elements::TopocentricState> { static PyTypeObject* build(); };
// The estimation values are declared in this same header so that element bindings can take and
// return them like the element types.
template <> struct ClassBinding<estimation::Tracklet> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletFit> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::Hypothesis> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::HypothesisCloud> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::ARBounds> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::AdmissibleRegion> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTCandidateSpan> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
