#pragma once
// The Python classes of a launch-window sweep: its configuration, its result and the three
// views. The views are built once, when the result crosses into Python, and hold the per-epoch
// envelope and divert objects as Python lists handed out as they are.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/window_sweep/window_sweep.hpp"

namespace tarvelo::py {

struct WindowEnvelopeView {
    Ref envelopes;  // list of InjectionEnvelope, one per epoch
    std::size_t count = 0;
    events::EnvelopeUnion summary;
    std::optional<std::string> not_applicable;  // why there are no envelopes
};

struct WindowReachView {
    Ref sets;  // list of LaunchReachableSet, one per epoch
    std::size_t count = 0;
    events::ReachableUnion summary;
};

struct WindowReportView {
    std::vector<events::WindowIntercept> intercepts;
    events::LaunchWindow window;
    double max_time_of_flight = 0.0;
    double budget = 0.0;
    double reach_tolerance = 0.0;
};

struct WindowSweepResult {
    events::LaunchWindow window;
    std::vector<time::ModifiedJulianDate> epochs;
    Ref injection_envelope;  // WindowEnvelopeView
    Ref reachable_set;       // WindowReachView
    Ref at_risk_report;      // WindowReportView
};

template <> struct ClassBinding<events::WindowSweepConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::WindowIntercept> { static PyTypeObject* build(); };
template <> struct ClassBinding<WindowEnvelopeView> { static PyTypeObject* build(); };
template <> struct ClassBinding<WindowReachView> { static PyTypeObject* build(); };
template <> struct ClassBinding<WindowReportView> { static PyTypeObject* build(); };
template <> struct ClassBinding<WindowSweepResult> { static PyTypeObject* build(); };

// The sweep_launch_window row of the events functions.
PyMethodDef sweep_launch_window_def();

}  // namespace tarvelo::py
