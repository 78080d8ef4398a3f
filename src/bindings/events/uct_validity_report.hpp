#pragma once
// The Python class UCTValidityReport: the evidence and verdicts of one UCT candidate.
#include "bindings/toolkit/type_builder.hpp"
#include "estimation/uct/uct_validity_report.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<estimation::UCTValidityReport> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
