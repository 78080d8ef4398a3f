#pragma once
// Shared pieces of the initial-orbit-determination classes: the exactly-three rule, the
// conversion of stored observations into the core's angles-only records, and the constructor and
// solve of the methods that iterate on three angles-only observations.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::py {

// ValueError "{Class} requires exactly 3 {what}, got {n}" unless three were given.
template <typename T>
void require_three(const std::vector<T>& items, const char* class_name, const char* what) {
    if (items.size() != 3) raise(PyExc_ValueError, fmt::format("{} requires exactly 3 {}, got {}", class_name, what, items.size()));
}

// The core's angles-only records of the stored observations; ValueError with the core's text.
inline std::array<estimation::AnglesOnlyObservation, 3> angles_of(const std::vector<bodies::Observation>& observations) {
    return value_or_raise(estimation::angles_only_triplet(observations));
}

// Setter of a three-item list: converts (TypeError naming `Name`), checks the count, then stores.
template <typename R, typename T, auto Field, FieldName Name, FieldName Class, FieldName What>
int three_setter(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        auto items = extract_named<std::vector<T>>(value, Name.text);
        require_three(items, Class.text, What.text);
        ExclusiveBorrow borrowed(borrow_of<R>(self));
        value_of<R>(self).*Field = std::move(items);
        return 0;
    });
}

// Construction and solution of the angles-only methods that take (observations, mu,
// max_iterations): Double-R and Gooding.
template <typename R, FieldName Class>
R create_iterated(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<double>(1)};
    r.max_iterations = a.get_or<std::uint64_t>(2, r.max_iterations);
    require_three(r.observations, Class.text, "observations");
    return r;
}

template <typename R, typename Method>
elements::CartesianState solve_iterated(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<elements::CartesianState, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        if (!angles) return std::unexpected(angles.error());
        return Method{*angles, record.mu, record.max_iterations}.solve();
    }));
}

}  // namespace tarvelo::py
