// Elementary rotations, Fukushima-Williams and CIO matrices, polar motion and frame bias.
#include "bindings/frames/frames.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "frames/rotations.hpp"

namespace tarvelo::bindings::frames {

namespace core = tarvelo::frames;

namespace {
namespace TARVELO_FILE_LOCAL {

// Wraps core::fw2xy so that the X and Y pair reaches Python as a std::array<double, 2>.
std::array<double, 2> fw2xy(double gamb, double phib, double psi, double eps) {
    // A structured binding takes apart whatever two-member value core::fw2xy returns.
    const auto [x, y] = core::fw2xy(gamb, phib, psi, eps);
    return {x, y};
}

// Each entry pairs a Python name with a core function or lambda, the required parameter names in
// call order, and a docstring. An entry is exported only if its name also appears in the roster of
// register.cpp. The J2000-to-GCRS lambda uses the transpose of B as its inverse, since B is a
// rotation. Wrapping it in Matrix3 turns the transpose expression into a concrete matrix value.
PyMethodDef defs[] = {
    py::function<"get_x_rotation_matrix", core::rx>({py::req("psi")},
                                                    "Returns Rx(psi), rows (1, 0, 0), (0, c, s), (0, -s, c)."),
    py::function<"get_y_rotation_matrix", core::ry>({py::req("theta")},
                                                    "Returns Ry(theta), rows (c, 0, -s), (0, 1, 0), (s, 0, c)."),
    py::function<"get_z_rotation_matrix", core::rz>({py::req("psi")},
                                                    "Returns Rz(psi), rows (c, s, 0), (-s, c, 0), (0, 0, 1)."),
    py::function<"get_pef_to_itrf_matrix", core::pef_to_itrf_matrix>(
        {py::req("polar_x"), py::req("polar_y")},
        "Returns the polar-motion matrix W = Ry(-xp) Rx(-yp) mapping PEF to ITRF."),
    py::function<"get_gcrs_to_j2000_bias_matrix", core::gcrs_to_j2000_bias>(
        {}, "Returns the IAU 2000 frame-bias matrix B, GCRS to J2000."),
    py::function<"get_j2000_to_gcrs_bias_matrix", [] { return core::Matrix3(core::gcrs_to_j2000_bias().transpose()); }>(
        {}, "Returns the transpose of the frame-bias matrix, J2000 to GCRS."),
    py::function<"fw2m", core::fw2m>({py::req("gamb"), py::req("phib"), py::req("psi"), py::req("eps")},
                                     "Returns Rx(-eps) Rz(-psi) Rx(phib) Rz(gamb) from the Fukushima-Williams angles."),
    py::function<"fw2xy", fw2xy>({py::req("gamb"), py::req("phib"), py::req("psi"), py::req("eps")},
                                 "Returns the CIP X, Y of the Fukushima-Williams angles."),
    py::function<"c2ixys", core::c2ixys>(
        {py::req("x"), py::req("y"), py::req("s")},
        "Returns the celestial-to-intermediate matrix from CIP X, Y and the CIO locator s."),
    py::function<"get_polar_motion_matrix", core::polar_motion_matrix>(
        {py::req("xp"), py::req("yp"), py::req("sp")},
        "Returns Rx(-yp) Ry(-xp) Rz(sp), the CIP frame to the terrestrial frame."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The span views the file-local static array, so it stays valid for the whole process. Callers may
// therefore keep pointers to its entries, as register.cpp does.
std::span<PyMethodDef> rotation_functions() {
    using namespace TARVELO_FILE_LOCAL;
    return defs;
}

}  // namespace tarvelo::bindings::frames
