/*
 * Declares a ClassBinding specialization, each with a static build() returning a PyTypeObject, for
 * the CCSDS header, the OEM, OMM and CDM families and their nested records. Including this header
 * lets a binding name any of these types as an argument or result. The NDMHeader and OEM builds
 * shown here assemble their types through class_builder, adding constructors, methods and
 * properties before a final build().
 */
#pragma once
// The Python classes of the CCSDS messages, usable as argument and result types by every binding.
#include "bindings/toolkit/type_builder.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/ndm_header.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/omm.hpp"

namespace tarvelo::py {

// Only the declaration: a binding that converts one of these types needs a build() defined once in
// the program.
template <> struct ClassBinding<schemas::ccsds::NDMHeader> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OEM> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OEMSegment> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OEMMetadata> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OEMCovarianceRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OMM> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OMMMetadata> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OMMMeanElements> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::OMMTLEParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDM> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDMHeader> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDMRelativeMetadata> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDMObjectData> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDMODParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<schemas::ccsds::CDMAdditionalParameters> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
