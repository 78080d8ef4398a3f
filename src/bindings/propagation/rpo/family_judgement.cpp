// FamilyRejection, reachable_families and judge_insertion, under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::py {
namespace {

using propagation::FamilyRejection;

namespace TARVELO_FILE_LOCAL {

std::string rejection_text(const FamilyRejection& r) {
    // The reason is picked from the two flags: both set, only v-bar, only r-bar, or neither. For
    // example, violates_v_bar true and violates_r_bar false give "<family> rejected: it crosses or
    // occupies the v-bar".
    const char* reason = r.violates_v_bar && r.violates_r_bar ? "crosses or occupies both the v-bar and the r-bar"
                         : r.violates_v_bar                   ? "crosses or occupies the v-bar"
                         : r.violates_r_bar                   ? "crosses or occupies the r-bar"
                                                              : "was excluded without a crossing violation";
    return fmt::format("{} rejected: it {}", to_string(r.family), reason);
}
// The repr wraps the same text str returns in FamilyRejection('...').
std::string rejection_repr(const FamilyRejection& r) { return fmt::format("FamilyRejection('{}')", rejection_text(r)); }
propagation::RelativeOrbitFamily family_of(const FamilyRejection& r) { return r.family; }
bool v_bar(const FamilyRejection& r) { return r.violates_v_bar; }
bool r_bar(const FamilyRejection& r) { return r.violates_r_bar; }

// Only the two crossing permissions in the constraints are read. The other gates do not change
// which families are returned.
std::vector<propagation::RelativeOrbitFamily> reachable(propagation::RPOConstraints constraints) {
    return propagation::reachable_families(constraints.allow_v_bar_crossing, constraints.allow_r_bar_crossing);
}

// The unnamed first parameter is the module object. An empty result from judge_insertion returns a
// new reference to None, as CPython requires of a returned object. Otherwise the rejection is
// wrapped as a FamilyRejection.
PyObject* judge(PyObject*, propagation::FamilyInsertion insertion, propagation::RPOConstraints constraints,
                Duration step) {
    const auto rejection = propagation::judge_insertion(insertion, constraints, step);
    return rejection ? wrap(*rejection) : Py_NewRef(Py_None);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Instances compare by value but are unhashable. PyObject_HashNotImplemented makes hash() raise
// TypeError.
PyTypeObject* ClassBinding<FamilyRejection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = FamilyRejection;
    return class_builder<R>("tarvelo.propagation.FamilyRejection",
                            "A family judged inadmissible: the axes its geometry crosses or occupies while the gate "
                            "set forbids it. A verdict, not an error.")
        .property("family", derived_getter<R, family_of>, nullptr, "RelativeOrbitFamily.")
        .property("violates_v_bar", derived_getter<R, v_bar>, nullptr, "Crosses or occupies the v-bar.")
        .property("violates_r_bar", derived_getter<R, r_bar>, nullptr, "Crosses or occupies the r-bar.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<R>))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<R, rejection_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<R, rejection_text>))
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

void add_family_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    using py::req;
    // Static storage with an all-null sentinel that ends the registration loop below.
    static PyMethodDef defs[] = {
        py::function<"reachable_families", reachable>(
            {req("constraints")}, "The families worth parameterising under the two crossing permissions, in roster "
                                  "order; empty when both are withdrawn."),
        py::function<"judge_insertion", judge>(
            {req("insertion"), req("constraints"), req("step")},
            "None when the insertion keeps a strict sign on every forbidden axis, else a FamilyRejection."),
        {nullptr, nullptr, 0, nullptr}};
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
