#include <fmt/format.h>

#include "bindings/enums/enums.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using estimation::CovarianceType;

PyObject* inertial(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("Inertial", {req("frame")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto frame = a.get<frames::ReferenceFrame>(0);
        const auto type = estimation::inertial_covariance(frame);
        if (!type)
            raise(PyExc_ValueError, fmt::format("CovarianceType::Inertial requires an inertial ReferenceFrame; got {}",
                                                frames::to_string(frame)));
        return to_py(*type);
    });
}

PyObject* is_inertial(PyObject* self, PyObject*) {
    return guard([&] { return to_py(estimation::is_inertial(extract<CovarianceType>(self))); });
}

PyObject* get_inertial_frame(PyObject* self, PyObject*) {
    return guard([&] { return to_py(estimation::inertial_frame(extract<CovarianceType>(self))); });
}

}  // namespace

EnumSpec& EnumBinding<CovarianceType>::spec() {
    static EnumSpec spec{
        .name = "CovarianceType",
        .doc = "Coordinate basis in which a state covariance matrix is expressed.\n\n"
               "Attributes:\n"
               "    Inertial(frame): Covariance in an inertial frame (TEME, J2000 or GCRS), built with\n"
               "        CovarianceType.Inertial(frame).\n"
               "    Relative: Covariance in the RIC frame of the reference state (km, km/s).\n"
               "    Equinoctial: Covariance in equinoctial element space [a, h, k, p, q, L].",
        // Codes 0 to 5 carry the frame of an inertial covariance.
        .members = {{nullptr, "Inertial(TEME)", 0}, {nullptr, "Inertial(ITRF)", 0}, {nullptr, "Inertial(PEF)", 0},
                    {nullptr, "Inertial(J2000)", 0}, {nullptr, "Inertial(GCRS)", 0}, {nullptr, "Inertial(RIC)", 0},
                    {"Relative", "Relative", 1}, {"Equinoctial", "Equinoctial", 2}},
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this covariance type.",
        .get_value_doc = "get_value($self)\n--\n\nReturns 0 for any Inertial value, 1 for Relative, 2 for Equinoctial.",
        .extra_methods =
            {
                {"Inertial", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(inertial)),
                 METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
                 "Inertial(frame)\n--\n\nConstructs an Inertial covariance-type tag parameterized by the specific "
                 "inertial frame (TEME, J2000 or GCRS)."},
                {"is_inertial", is_inertial, METH_NOARGS,
                 "is_inertial($self)\n--\n\nTrue for an Inertial value, False for Relative and Equinoctial."},
                {"get_inertial_frame", get_inertial_frame, METH_NOARGS,
                 "get_inertial_frame($self)\n--\n\nThe ReferenceFrame of an Inertial value, or None."},
            },
    };
    return spec;
}

}  // namespace tarvelo::py
