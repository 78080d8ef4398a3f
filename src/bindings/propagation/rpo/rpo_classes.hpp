#pragma once
// The Python classes of proximity operations.
#include <memory>
#include <vector>

#include "bindings/toolkit/type_builder.hpp"
#include "elements/ephemeris.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"

namespace tarvelo::py {

// A propagated trajectory as Python holds it: the two arcs (shared tables, which nothing
// changes in place) and the span and burn epochs exactly as given; each call rebuilds the view.
struct PropagatedTrajectoryRecord {
    std::shared_ptr<const elements::Ephemeris> chief;
    std::shared_ptr<const elements::Ephemeris> chaser;
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;
    std::vector<time::ModifiedJulianDate> burn_epochs;

    // Cannot fail for a constructed record: the same inputs passed at construction.
    [[nodiscard]] propagation::PropagatedTrajectory view() const;
};

template <> struct ClassBinding<propagation::ClosedFormTrajectory> { static PyTypeObject* build(); };
template <> struct ClassBinding<PropagatedTrajectoryRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOConstraints> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOIllumination> { static PyTypeObject* build(); };

}  // namespace tarvelo::py

namespace tarvelo::bindings {
// evaluate_rpo_margin.
void add_rpo_functions(PyObject* module);
}  // namespace tarvelo::bindings
