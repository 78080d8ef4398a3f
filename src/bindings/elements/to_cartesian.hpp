#pragma once
// The `to_cartesian(epoch, frame, mu)` method shared by the element-set classes.
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {

template <typename T>
PyObject* elements_to_cartesian(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("to_cartesian", {req("epoch"), req("frame"), req("mu")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto frame = a.get<frames::ReferenceFrame>(1);
        const double mu = a.get<double>(2);
        return wrap(value_or_value_error(value_of<T>(self).to_cartesian(epoch, frame, mu)));
    });
}

}  // namespace tarvelo::py
