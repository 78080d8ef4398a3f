// Elementary rotations, Fukushima-Williams and CIO matrices, polar motion and frame bias.
#include "bindings/frames/frames.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "frames/rotations.hpp"

namespace tarvelo::bindings::frames {

namespace core = tarvelo::frames;

namespace {

// A function of float arguments returning a matrix.
template <std::size_t N>
std::array<double, N> floats(const py::Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
    const auto a = py::parse(signature, args, nargs, kwnames);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = a.get<double>(i);
    return out;
}

#define TARVELO_FRAMES_FN(NAME) PyObject* NAME(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

TARVELO_FRAMES_FN(x_rotation) {
    return py::guard([&] {
        static const py::Signature s("get_x_rotation_matrix", {py::req("psi")});
        return matrix_rows(core::rx(floats<1>(s, args, nargs, kwnames)[0]));
    });
}
TARVELO_FRAMES_FN(y_rotation) {
    return py::guard([&] {
        static const py::Signature s("get_y_rotation_matrix", {py::req("theta")});
        return matrix_rows(core::ry(floats<1>(s, args, nargs, kwnames)[0]));
    });
}
TARVELO_FRAMES_FN(z_rotation) {
    return py::guard([&] {
        static const py::Signature s("get_z_rotation_matrix", {py::req("psi")});
        return matrix_rows(core::rz(floats<1>(s, args, nargs, kwnames)[0]));
    });
}
TARVELO_FRAMES_FN(pef_to_itrf) {
    return py::guard([&] {
        static const py::Signature s("get_pef_to_itrf_matrix", {py::req("polar_x"), py::req("polar_y")});
        const auto a = floats<2>(s, args, nargs, kwnames);
        return matrix_rows(core::pef_to_itrf_matrix(a[0], a[1]));
    });
}
TARVELO_FRAMES_FN(gcrs_to_j2000) {
    return py::guard([&] {
        static const py::Signature s("get_gcrs_to_j2000_bias_matrix", {});
        (void)py::parse(s, args, nargs, kwnames);
        return matrix_rows(core::gcrs_to_j2000_bias());
    });
}
TARVELO_FRAMES_FN(j2000_to_gcrs) {
    return py::guard([&] {
        static const py::Signature s("get_j2000_to_gcrs_bias_matrix", {});
        (void)py::parse(s, args, nargs, kwnames);
        return matrix_rows(core::gcrs_to_j2000_bias().transpose());
    });
}
TARVELO_FRAMES_FN(fw2m) {
    return py::guard([&] {
        static const py::Signature s("fw2m", {py::req("gamb"), py::req("phib"), py::req("psi"), py::req("eps")});
        const auto a = floats<4>(s, args, nargs, kwnames);
        return matrix_rows(core::fw2m(a[0], a[1], a[2], a[3]));
    });
}
TARVELO_FRAMES_FN(fw2xy) {
    return py::guard([&] {
        static const py::Signature s("fw2xy", {py::req("gamb"), py::req("phib"), py::req("psi"), py::req("eps")});
        const auto a = floats<4>(s, args, nargs, kwnames);
        const auto [x, y] = core::fw2xy(a[0], a[1], a[2], a[3]);
        return py::make_tuple({py::to_py(x), py::to_py(y)});
    });
}
TARVELO_FRAMES_FN(c2ixys) {
    return py::guard([&] {
        static const py::Signature s("c2ixys", {py::req("x"), py::req("y"), py::req("s")});
        const auto a = floats<3>(s, args, nargs, kwnames);
        return matrix_rows(core::c2ixys(a[0], a[1], a[2]));
    });
}
TARVELO_FRAMES_FN(polar_motion) {
    return py::guard([&] {
        static const py::Signature s("get_polar_motion_matrix", {py::req("xp"), py::req("yp"), py::req("sp")});
        const auto a = floats<3>(s, args, nargs, kwnames);
        return matrix_rows(core::polar_motion_matrix(a[0], a[1], a[2]));
    });
}
#undef TARVELO_FRAMES_FN

PyMethodDef defs[] = {
    py::function_def("get_x_rotation_matrix", x_rotation, "get_x_rotation_matrix(psi)\n--\n\nReturns Rx(psi), rows (1, 0, 0), (0, c, s), (0, -s, c)."),
    py::function_def("get_y_rotation_matrix", y_rotation, "get_y_rotation_matrix(theta)\n--\n\nReturns Ry(theta), rows (c, 0, -s), (0, 1, 0), (s, 0, c)."),
    py::function_def("get_z_rotation_matrix", z_rotation, "get_z_rotation_matrix(psi)\n--\n\nReturns Rz(psi), rows (c, s, 0), (-s, c, 0), (0, 0, 1)."),
    py::function_def("get_pef_to_itrf_matrix", pef_to_itrf,
                     "get_pef_to_itrf_matrix(polar_x, polar_y)\n--\n\nReturns the polar-motion matrix W = Ry(-xp) Rx(-yp) mapping PEF to ITRF."),
    py::function_def("get_gcrs_to_j2000_bias_matrix", gcrs_to_j2000,
                     "get_gcrs_to_j2000_bias_matrix()\n--\n\nReturns the IAU 2000 frame-bias matrix B, GCRS to J2000."),
    py::function_def("get_j2000_to_gcrs_bias_matrix", j2000_to_gcrs,
                     "get_j2000_to_gcrs_bias_matrix()\n--\n\nReturns the transpose of the frame-bias matrix, J2000 to GCRS."),
    py::function_def("fw2m", fw2m,
                     "fw2m(gamb, phib, psi, eps)\n--\n\nReturns Rx(-eps) Rz(-psi) Rx(phib) Rz(gamb) from the Fukushima-Williams angles."),
    py::function_def("fw2xy", fw2xy, "fw2xy(gamb, phib, psi, eps)\n--\n\nReturns the CIP X, Y of the Fukushima-Williams angles."),
    py::function_def("c2ixys", c2ixys,
                     "c2ixys(x, y, s)\n--\n\nReturns the celestial-to-intermediate matrix from CIP X, Y and the CIO locator s."),
    py::function_def("get_polar_motion_matrix", polar_motion,
                     "get_polar_motion_matrix(xp, yp, sp)\n--\n\nReturns Rx(-yp) Ry(-xp) Rz(sp), the CIP frame to the terrestrial frame."),
};

}  // namespace

std::span<PyMethodDef> rotation_functions() { return defs; }

}  // namespace tarvelo::bindings::frames
