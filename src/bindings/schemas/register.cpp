// Members of the `schemas` submodule, in roster order.
#include "bindings/schemas/audit.hpp"
#include "bindings/schemas/classes.hpp"
#include "bindings/schemas/residuals.hpp"
#include "bindings/schemas/zpq_postgres.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Adds the members of the schemas submodule to module. The CCSDS message classes come first: the
// NDM header, then OMM, OEM and CDM with their blocks, each under its Python name and bound to the
// type object built for its C++ type. The NORVA, ZPQ and audit function groups follow.
void build_schemas(PyObject* module) {
    namespace core = tarvelo::schemas::ccsds;
    py::add_class(module, "NDMHeader", py::type_object<core::NDMHeader>());
    // The four OMM names match the names their builders give, such as tarvelo.schemas.OMM.
    py::add_class(module, "OMM", py::type_object<core::OMM>());
    py::add_class(module, "OMMMetadata", py::type_object<core::OMMMetadata>());
    py::add_class(module, "OMMMeanElements", py::type_object<core::OMMMeanElements>());
    py::add_class(module, "OMMTLEParameters", py::type_object<core::OMMTLEParameters>());
    py::add_class(module, "OEM", py::type_object<core::OEM>());
    py::add_class(module, "OEMSegment", py::type_object<core::OEMSegment>());
    py::add_class(module, "OEMMetadata", py::type_object<core::OEMMetadata>());
    py::add_class(module, "OEMCovarianceRecord", py::type_object<core::OEMCovarianceRecord>());
    py::add_class(module, "CDM", py::type_object<core::CDM>());
    py::add_class(module, "CDMHeader", py::type_object<core::CDMHeader>());
    py::add_class(module, "CDMRelativeMetadata", py::type_object<core::CDMRelativeMetadata>());
    py::add_class(module, "CDMObjectData", py::type_object<core::CDMObjectData>());
    py::add_class(module, "CDMODParameters", py::type_object<core::CDMODParameters>());
    py::add_class(module, "CDMAdditionalParameters", py::type_object<core::CDMAdditionalParameters>());
    // The functions come after every class; this call adds norva_data_to_observations and
    // get_norva_residuals.
    schemas::add_norva_functions(module);
    schemas::add_zpq_functions(module);
    schemas::add_audit_functions(module);
}

}  // namespace tarvelo::bindings
