#pragma once
// The frame classes of `frames`: stateless namespaces of static transform methods, and the two
// per-epoch transform classes.
#include <Python.h>

#include "bindings/toolkit/type_builder.hpp"
#include "frames/teme_frame_transform.hpp"

namespace tarvelo::bindings::frames {
struct GCRSFrame {};
struct J2000Frame {};
struct ITRFFrame {};
struct TEMEFrame {};
struct PEFFrame {};
}  // namespace tarvelo::bindings::frames

namespace tarvelo::py {
template <> struct ClassBinding<bindings::frames::GCRSFrame> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::frames::J2000Frame> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::frames::ITRFFrame> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::frames::TEMEFrame> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::frames::PEFFrame> { static PyTypeObject* build(); };
template <> struct ClassBinding<frames::TEMEFrameTransform> { static PyTypeObject* build(); };
template <> struct ClassBinding<frames::ITRFToTEMERotation> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
