// Earth orientation, precession and nutation at an epoch: the epoch is brought to UT1 or TT
// (both for the GCRS-ITRS matrices, TT first) and the core evaluates the model at that date.
#include "bindings/enums/enums.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/module.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/earth_orientation.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::bindings::frames {
namespace {

namespace core = tarvelo::frames;
using time::ModifiedJulianDate;
using time::TimeSystem;

// A function of the epoch alone: the epoch is converted to `system` and fn(date) gives the result.
template <typename Fn>
PyObject* at_date(const py::Signature& s, TimeSystem system, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames, Fn&& fn) {
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        return fn(mjd_in(a.get<ModifiedJulianDate>(0), system));
    });
}

PyObject* floats(std::initializer_list<double> values) {
    py::Ref tuple = py::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (double v : values) PyTuple_SetItem(tuple.get(), i++, py::to_py(v));
    return tuple.release();
}

// The GCRS-ITRS matrix, or its transpose; the model is the priority's code when the signature
// has a `priority`, else that of Speed.
PyObject* celestial_terrestrial(const py::Signature& s, bool transposed, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const double xp = a.get<double>(1), yp = a.get<double>(2), dx = a.get<double>(3), dy = a.get<double>(4);
        const auto model = static_cast<std::uint8_t>(s.params.size() > 5 ? a.get<PerformancePriority>(5)
                                                                         : PerformancePriority::Speed);
        const double tt = mjd_in(epoch, TimeSystem::TT);
        const double ut1 = mjd_in(epoch, TimeSystem::UT1);
        const core::Matrix3 m = core::gcrs_to_itrs_matrix(model, tt, ut1, xp, yp, dx, dy);
        return matrix_rows(transposed ? core::Matrix3(m.transpose()) : m);
    });
}

#define TARVELO_FRAMES_FN(NAME) PyObject* NAME(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

TARVELO_FRAMES_FN(era) {
    static const py::Signature s("get_era", {py::req("epoch")});
    return at_date(s, TimeSystem::UT1, args, nargs, kwnames,
                   [](double ut1) { return py::to_py(core::earth_rotation_angle(ut1)); });
}
TARVELO_FRAMES_FN(teme_to_pef) {
    static const py::Signature s("get_teme_to_pef_matrix", {py::req("epoch")});
    return at_date(s, TimeSystem::UT1, args, nargs, kwnames,
                   [](double ut1) { return matrix_rows(core::teme_to_pef_matrix(ut1)); });
}
TARVELO_FRAMES_FN(teme_to_itrf) {
    static const py::Signature s("get_teme_to_itrf_matrix", {py::req("epoch"), py::req("polar_x"), py::req("polar_y")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const double xp = a.get<double>(1), yp = a.get<double>(2);
        return matrix_rows(core::teme_to_itrf_matrix(mjd_in(epoch, TimeSystem::UT1), xp, yp));
    });
}
TARVELO_FRAMES_FN(xy_06) {
    static const py::Signature s("get_xy_06", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames, [](double tt) {
        const auto [x, y] = core::xy_06(tt);
        return floats({x, y});
    });
}
TARVELO_FRAMES_FN(nutation) {
    static const py::Signature s("get_nutation", {py::req("epoch"), py::req("priority")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const auto priority = a.get<PerformancePriority>(1);
        const auto n = core::nutation_2000a(static_cast<std::uint8_t>(priority), mjd_in(epoch, TimeSystem::TT));
        return floats({n.delta_psi, n.delta_epsilon});
    });
}
TARVELO_FRAMES_FN(cio_locator) {
    static const py::Signature s("get_cio_locator_s06", {py::req("epoch"), py::req("x"), py::req("y")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const double x = a.get<double>(1), y = a.get<double>(2);
        return py::to_py(core::cio_locator_s06(mjd_in(epoch, TimeSystem::TT), x, y));
    });
}
TARVELO_FRAMES_FN(tio_locator) {
    static const py::Signature s("get_tio_locator_sp00", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames,
                   [](double tt) { return py::to_py(core::tio_locator_sp00(tt)); });
}
TARVELO_FRAMES_FN(mean_obliquity) {
    static const py::Signature s("get_2006_mean_obliquity", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames,
                   [](double tt) { return py::to_py(core::mean_obliquity_2006(tt)); });
}
TARVELO_FRAMES_FN(precession_angles) {
    static const py::Signature s("get_2006_precession_angles", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames, [](double tt) {
        const auto p = core::precession_angles_2006(tt);
        return floats({p.gamb, p.phib, p.psib, p.epsa});
    });
}
TARVELO_FRAMES_FN(precession_2006) {
    static const py::Signature s("get_2006_precession_matrix", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames, [](double tt) {
        const auto p = core::precession_angles_2006(tt);
        return matrix_rows(core::fw2m(p.gamb, p.phib, p.psib, p.epsa));
    });
}
TARVELO_FRAMES_FN(precession_1976) {
    static const py::Signature s("get_1976_precession_matrix", {py::req("epoch")});
    return at_date(s, TimeSystem::TT, args, nargs, kwnames,
                   [](double tt) { return matrix_rows(core::precession_matrix_1976(tt)); });
}
TARVELO_FRAMES_FN(nutation_1980) {
    static const py::Signature s("get_1980_nutation_matrix",
                                 {py::req("epoch"), py::req("delta_epsilon"), py::req("delta_psi")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const double delta_epsilon = a.get<double>(1), delta_psi = a.get<double>(2);
        return matrix_rows(core::nutation_matrix_1980(mjd_in(epoch, TimeSystem::TT), {delta_psi, delta_epsilon}));
    });
}
TARVELO_FRAMES_FN(j2000_to_teme) {
    static const py::Signature s("get_j2000_to_teme_matrix",
                                 {py::req("epoch"), py::req("delta_epsilon"), py::req("delta_psi")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<ModifiedJulianDate>(0);
        const double delta_epsilon = a.get<double>(1), delta_psi = a.get<double>(2);
        return matrix_rows(core::j2000_to_teme_matrix(mjd_in(epoch, TimeSystem::TT), {delta_psi, delta_epsilon}));
    });
}
TARVELO_FRAMES_FN(gcrs_to_itrs) {
    static const py::Signature s("get_gcrs_to_itrs_matrix",
                                 {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy")});
    return celestial_terrestrial(s, false, args, nargs, kwnames);
}
TARVELO_FRAMES_FN(gcrs_to_itrs_model) {
    static const py::Signature s("get_gcrs_to_itrs_matrix_with_model", {py::req("epoch"), py::req("xp"), py::req("yp"),
                                                                        py::req("dx"), py::req("dy"), py::req("priority")});
    return celestial_terrestrial(s, false, args, nargs, kwnames);
}
TARVELO_FRAMES_FN(itrs_to_gcrs) {
    static const py::Signature s("get_itrs_to_gcrs_matrix",
                                 {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy")});
    return celestial_terrestrial(s, true, args, nargs, kwnames);
}
TARVELO_FRAMES_FN(itrs_to_gcrs_model) {
    static const py::Signature s("get_itrs_to_gcrs_matrix_with_model", {py::req("epoch"), py::req("xp"), py::req("yp"),
                                                                        py::req("dx"), py::req("dy"), py::req("priority")});
    return celestial_terrestrial(s, true, args, nargs, kwnames);
}
#undef TARVELO_FRAMES_FN

PyMethodDef defs[] = {
    py::function_def("get_teme_to_pef_matrix", teme_to_pef,
                     "get_teme_to_pef_matrix(epoch)\n--\n\nReturns Rz(GMST), the TEME-to-PEF rotation, with the IAU 1982 "
                     "Greenwich mean sidereal time of the epoch in UT1."),
    py::function_def("get_teme_to_itrf_matrix", teme_to_itrf,
                     "get_teme_to_itrf_matrix(epoch, polar_x, polar_y)\n--\n\nReturns W(polar_x, polar_y) Rz(GMST), the "
                     "TEME-to-ITRF rotation at the epoch in UT1 (polar motion in radians)."),
    py::function_def("get_j2000_to_teme_matrix", j2000_to_teme,
                     "get_j2000_to_teme_matrix(epoch, delta_epsilon, delta_psi)\n--\n\nReturns the J2000-to-TEME "
                     "rotation (IAU 1976 precession, IAU 1980 nutation with the given corrections in radians, "
                     "equation of the equinoxes) at the epoch in TT."),
    py::function_def("get_1976_precession_matrix", precession_1976,
                     "get_1976_precession_matrix(epoch)\n--\n\nReturns the IAU 1976 precession matrix, J2000 to mean "
                     "of date, at the epoch in TT."),
    py::function_def("get_2006_precession_matrix", precession_2006,
                     "get_2006_precession_matrix(epoch)\n--\n\nReturns the IAU 2006 frame bias and precession matrix, "
                     "GCRS to mean of date, at the epoch in TT."),
    py::function_def("get_2006_precession_angles", precession_angles,
                     "get_2006_precession_angles(epoch)\n--\n\nReturns the IAU 2006 Fukushima-Williams angles (gamb, "
                     "phib, psib, epsa) in radians at the epoch in TT."),
    py::function_def("get_2006_mean_obliquity", mean_obliquity,
                     "get_2006_mean_obliquity(epoch)\n--\n\nReturns the IAU 2006 mean obliquity of the ecliptic in "
                     "radians at the epoch in TT."),
    py::function_def("get_1980_nutation_matrix", nutation_1980,
                     "get_1980_nutation_matrix(epoch, delta_epsilon, delta_psi)\n--\n\nReturns the IAU 1980 nutation "
                     "matrix, mean to true of date, with the corrections (radians) added to the angles, at the "
                     "epoch in TT."),
    py::function_def("get_nutation", nutation,
                     "get_nutation(epoch, priority)\n--\n\nReturns (dpsi, deps) in radians at the epoch in TT: IAU "
                     "2000A for Precision, IAU 2000B for Balanced and Speed."),
    py::function_def("get_era", era,
                     "get_era(epoch)\n--\n\nReturns the Earth rotation angle in [0, 2 pi) at the epoch in UT1."),
    py::function_def("get_cio_locator_s06", cio_locator,
                     "get_cio_locator_s06(epoch, x, y)\n--\n\nReturns the IAU 2006 CIO locator s in radians at the "
                     "epoch in TT, given the CIP X, Y."),
    py::function_def("get_tio_locator_sp00", tio_locator,
                     "get_tio_locator_sp00(epoch)\n--\n\nReturns the TIO locator s' in radians at the epoch in TT."),
    py::function_def("get_xy_06", xy_06,
                     "get_xy_06(epoch)\n--\n\nReturns the CIP X, Y in radians of the IAU 2006/2000A series at the "
                     "epoch in TT."),
    py::function_def("get_gcrs_to_itrs_matrix", gcrs_to_itrs,
                     "get_gcrs_to_itrs_matrix(epoch, xp, yp, dx, dy)\n--\n\nReturns M with r_ITRS = M r_GCRS (IAU "
                     "2006 Fukushima-Williams precession with IAU 2000B nutation) from the polar motion and "
                     "celestial-pole offsets in radians."),
    py::function_def("get_gcrs_to_itrs_matrix_with_model", gcrs_to_itrs_model,
                     "get_gcrs_to_itrs_matrix_with_model(epoch, xp, yp, dx, dy, priority)\n--\n\nReturns M with r_ITRS "
                     "= M r_GCRS; Precision uses the IAU 2006/2000A CIP series, Balanced and Speed IAU 2000B."),
    py::function_def("get_itrs_to_gcrs_matrix", itrs_to_gcrs,
                     "get_itrs_to_gcrs_matrix(epoch, xp, yp, dx, dy)\n--\n\nReturns the transpose of "
                     "`get_gcrs_to_itrs_matrix`, mapping ITRS to GCRS."),
    py::function_def("get_itrs_to_gcrs_matrix_with_model", itrs_to_gcrs_model,
                     "get_itrs_to_gcrs_matrix_with_model(epoch, xp, yp, dx, dy, priority)\n--\n\nReturns the transpose "
                     "of `get_gcrs_to_itrs_matrix_with_model`, mapping ITRS to GCRS."),
};

}  // namespace

std::span<PyMethodDef> epoch_functions() { return defs; }

}  // namespace tarvelo::bindings::frames
