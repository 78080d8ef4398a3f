// NORVA observation records to observations: the records are read under the interpreter lock;
// conversion, calibration and the noise clamp run with it released.
#include "bindings/schemas/residuals.hpp"

#include <fmt/format.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/schemas/norva_records.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/sensor/sensor_calibration_limits.hpp"

namespace tarvelo::bindings::schemas {
namespace {

using bodies::Observation;
using bodies::SensorCalibrationLimits;
using Calibrations = std::map<std::string, bodies::SensorCalibration>;

PyObject* dict_argument(const py::Args& a, std::size_t i) {
    if (!PyDict_Check(a[i]))
        py::raise(PyExc_TypeError, fmt::format("argument '{}': '{}' object cannot be converted to 'PyDict'",
                                               a.name(i), py::type_name(a[i])));
    return a[i];
}

PyObject* observation_list(std::vector<Observation> observations) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(observations.size())));
    for (std::size_t i = 0; i < observations.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::wrap(std::move(observations[i])));
    return list.release();
}

// Converts each record in order, then calibrates and clamps its sensor; the first failing
// record ends the call and nothing converted is kept.
template <typename Record>
std::expected<void, std::string> append_calibrated(std::vector<Observation>& out, std::vector<Record>& records,
                                                   const Calibrations& calibrations,
                                                   const std::optional<SensorCalibrationLimits>& limits) {
    for (Record& record : records) {
        auto observation = bodies::observation_from_norva(std::move(record.fields));
        if (!observation) return std::unexpected(std::string(observation.error().message()));
        bodies::apply_calibration_overrides(observation->sensor, calibrations);
        if (limits) limits->clamp_sensor_noise(observation->sensor);
        out.push_back(std::move(*observation));
    }
    return {};
}

PyObject* norva_data_to_observations(const py::Args& a) {
    PyObject* envelope = dict_argument(a, 0);
    if (a.given(1) && !PyList_Check(a[1]))
        py::raise(PyExc_TypeError, fmt::format("argument 'calibrations': '{}' object cannot be converted to 'PyList'",
                                               py::type_name(a[1])));
    const auto telescope_limits = a.get_optional<std::optional<SensorCalibrationLimits>>(2, std::nullopt);
    const auto antenna_limits = a.get_optional<std::optional<SensorCalibrationLimits>>(3, std::nullopt);

    auto optical = py::read_norva_optical_records(envelope);
    auto radar = py::read_norva_radar_records(envelope);
    auto doa = py::read_norva_doa_records(envelope);
    const Calibrations calibrations = a.given(1) ? py::read_norva_calibrations(a[1]) : Calibrations{};

    auto observations = py::without_gil([&]() -> std::expected<std::vector<Observation>, std::string> {
        std::vector<Observation> out;
        out.reserve(optical.size() + radar.size() + doa.size());
        auto done = append_calibrated(out, optical, calibrations, telescope_limits);
        if (done) done = append_calibrated(out, radar, calibrations, antenna_limits);
        if (done) done = append_calibrated(out, doa, calibrations, antenna_limits);
        if (!done) return std::unexpected(std::move(done.error()));
        return out;
    });
    if (!observations) py::raise(PyExc_ValueError, observations.error());
    return observation_list(std::move(*observations));
}

PyMethodDef defs[] = {
    py::function<"norva_data_to_observations", norva_data_to_observations>(
        {py::req("norva_observations"), py::opt("calibrations", "None"), py::opt("telescope_limits", "None"),
         py::opt("antenna_limits", "None")},
        "Observations (TEME) from a NORVA envelope dict with optional 'optical', 'radar' and 'doa' record lists: "
        "all optical first, then radar, then DOA, each in list order. `calibrations` (a list of dicts keyed by "
        "'sensor_id') replaces sensor noises; `telescope_limits` and `antenna_limits` (SensorCalibrationLimits) "
        "then clamp the noises of optical and of radar and DOA sensors. Raises KeyError or TypeError for a "
        "malformed record and ValueError with the first failing record's text."),
};

}  // namespace

void add_norva_functions(PyObject* module) {
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::schemas
