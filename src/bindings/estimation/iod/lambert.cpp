// LambertIOD and LambertSolution: the stored boundary-value problem, solved without the GIL.
#include <string>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"

namespace tarvelo::py {

// The branch flag: a Python bool or a NumPy boolean scalar, by its truth value; ints are refused.
struct BranchFlag {
    // The truth value that is stored in LambertIOD::prograde.
    bool value;
};

// The exact True and False singletons are checked first by identity; a NumPy boolean scalar is
// read through its truth value; every other object goes to Converter<bool>.
template <>
struct Converter<BranchFlag> {
    static BranchFlag from(PyObject* object) {
        if (object == Py_True || object == Py_False) return {object == Py_True};
        if (is_numpy_bool(object)) {
            // PyObject_IsTrue returns -1 with a Python error set; throwing PythonError passes that
            // pending error up rather than treating it as False.
            const int truth = PyObject_IsTrue(object);
            if (truth < 0) throw PythonError{};
            return {truth == 1};
        }
        return {Converter<bool>::from(object)};  // raises the binding layer's TypeError
    }
    static PyObject* to(BranchFlag flag) { return Converter<bool>::to(flag.value); }

private:
    // Recognises the scalar by its type's __module__ being numpy and its name being bool_ or bool,
    // so NumPy never has to be imported. Any failed lookup clears the error and returns false,
    // sending the object to the bool converter's TypeError.
    static bool is_numpy_bool(PyObject* object) {
        PyTypeObject* type = Py_TYPE(object);
        Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
        if (!module) {
            PyErr_Clear();
            return false;
        }
        Ref name = Ref::steal(PyType_GetName(type));
        if (!name || !PyUnicode_Check(module.get())) {
            PyErr_Clear();
            return false;
        }
        const std::string module_text = PyUnicode_AsUTF8AndSize(module.get(), nullptr);
        const std::string name_text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
        return module_text == "numpy" && (name_text == "bool_" || name_text == "bool");
    }
};

namespace {

using estimation::LambertIOD;
using estimation::LambertSolution;

namespace TARVELO_FILE_LOCAL {

// Positional order is departure state, arrival state, mu, prograde, then max_iterations. prograde
// is required and goes through BranchFlag; max_iterations keeps the value LambertIOD already holds
// when omitted.
LambertIOD create(const Args& a) {
    LambertIOD p{a.get<elements::CartesianState>(0), a.get<elements::CartesianState>(1), a.get<double>(2)};
    p.prograde = a.get<BranchFlag>(3).value;
    p.max_iterations = a.get_or<std::uint64_t>(4, p.max_iterations);
    return p;
}

// Unlike the IOD records, the stored problem is copied under a shared borrow, so an exclusive
// borrow cannot change it during the copy. The solver then reads only the copy after the GIL is
// released.
LambertSolution solve(PyObject* self) {
    SharedBorrow borrowed(borrow_of<LambertIOD>(self));
    const LambertIOD problem = value_of<LambertIOD>(self);
    return value_or_raise(without_gil([&] { return problem.solve(); }));
}

// This getter and setter bridge the plain bool field and BranchFlag, so assigning prograde follows
// the same bool-or-NumPy-bool rule as the constructor.
BranchFlag prograde_of(const LambertIOD& p) { return {p.prograde}; }
void set_prograde(LambertIOD& p, BranchFlag flag) { p.prograde = flag.value; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<LambertIOD>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using L = LambertIOD;
    // Every field is writable, and solve reads whatever the fields hold at the moment it is
    // called.
    return class_builder<L>("tarvelo.estimation.LambertIOD", "Lambert two-body boundary value problem solver.")
        .constructor<create>(
            {req("state_1"), req("state_2"), req("mu"), req("prograde"), opt("max_iterations", "100")})
        .property("state_1", field_getter<L, &L::state_1>, field_setter<L, &L::state_1, "value">,
                  "Sets the departure state; only ``position`` and ``epoch`` are read.")
        .property("state_2", field_getter<L, &L::state_2>, field_setter<L, &L::state_2, "value">,
                  "The arrival state; only ``position`` and ``epoch`` are read.")
        .property("mu", field_getter<L, &L::mu>, field_setter<L, &L::mu, "value">,
                  "Gravitational parameter [km^3/s^2].")
        .property("prograde", derived_getter<L, prograde_of>, apply_setter<L, BranchFlag, "value", set_prograde>,
                  "True: the transfer runs counter-clockwise about +Z; False: clockwise.")
        .property("max_iterations", field_getter<L, &L::max_iterations>,
                  field_setter<L, &L::max_iterations, "value">,
                  "Maximum number of iterations on the universal variable.")
        .def(method<"solve", solve>({}, "Runs the Lambert solver. A solution is returned only when, flown two-body, it "
                                     "reaches the arrival position; else ValueError names the miss, or the bound "
                                     "that stopped the search."))
        .build();
}

// Only getters are registered and no constructor, so from Python v1 and v2 of a returned solution
// can be read but not reassigned.
PyTypeObject* ClassBinding<LambertSolution>::build() {
    using S = LambertSolution;
    return class_builder<S>("tarvelo.estimation.LambertSolution",
                            "The solution of Lambert's problem: the terminal velocities of the two-body transfer "
                            "between two known positions.")
        .property("v1", field_getter<S, &S::v1>, nullptr, "Velocity at the departure position [km/s].")
        .property("v2", field_getter<S, &S::v2>, nullptr, "Velocity at the arrival position [km/s].")
        .build();
}

}  // namespace tarvelo::py
