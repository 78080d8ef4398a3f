// Horizon passes of a satellite and of a constellation over ground sites: arguments converted,
// the sites copied, the satellites borrowed shared while the lock is released.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/constellation/constellation_access.hpp"

namespace tarvelo::py {
namespace {

using bodies::Constellation;
using bodies::Satellite;
using elements::GeodeticPosition;
using time::ModifiedJulianDate;

struct HorizonArgs {
    std::vector<GeodeticPosition> observers;
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double min_elevation;
    time::TimeSpan min_duration;
};

HorizonArgs horizon_args(const Args& a) {
    return {a.get<std::vector<GeodeticPosition>>(0), a.get<ModifiedJulianDate>(1), a.get<ModifiedJulianDate>(2),
            a.get<double>(3), a.get<time::TimeSpan>(4)};
}

// None for an empty site list.
PyObject* satellite_horizon_access(PyObject* self, const Args& a) {
    const HorizonArgs h = horizon_args(a);
    if (h.observers.empty()) return Py_NewRef(Py_None);
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const Satellite& s = value_of<Satellite>(self);
    auto report = without_gil([&] {
        return bodies::satellite_horizon_access_report(s, h.observers, h.start, h.end, h.min_elevation,
                                                       h.min_duration);
    });
    return to_py(value_or_raise(std::move(report)));
}

bodies::HorizonAccessReport constellation_horizon_access(PyObject* self, const Args& a) {
    const HorizonArgs h = horizon_args(a);
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Constellation& c = value_of<Constellation>(self);
    return value_or_raise(without_gil([&] {
        return bodies::constellation_horizon_access_report(c, h.observers, h.start, h.end, h.min_elevation,
                                                           h.min_duration);
    }));
}

constexpr std::initializer_list<Param> HORIZON_PARAMS = {req("observers"), req("start"), req("end"),
                                                         req("min_elevation"), req("min_duration")};

}  // namespace

std::vector<PyMethodDef> satellite_access_methods() {
    return {method<"get_horizon_access_report", satellite_horizon_access>(
        HORIZON_PARAMS,
        "The passes above min_elevation [rad] lasting at least min_duration over each observer (GeodeticPosition), "
        "in observer order; None for no observers. Releases the interpreter lock.")};
}

std::vector<PyMethodDef> constellation_access_methods() {
    return {method<"get_horizon_access_report", constellation_horizon_access>(
        HORIZON_PARAMS,
        "Computes horizon access intervals for all satellites against ground observers.\n\nmin_elevation "
        "[rad; >= 0]. Members that fail are skipped and logged. Releases the interpreter lock.")};
}

}  // namespace tarvelo::py
