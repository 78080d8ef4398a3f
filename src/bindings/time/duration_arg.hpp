#pragma once
// A duration argument of a scheduling, coverage or planning call. TimeSpan.from_seconds(nan) is
// 0 s by the conversion's own rule, so a NaN dwell or step would silently become a 0 s one: the
// float class methods of TimeSpan return one shared object for NaN, and a Duration argument
// refuses that object with a ValueError naming the parameter.
#include <optional>

#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "time/time_span.hpp"

namespace tarvelo::py {

// The 0 s object the float class methods of TimeSpan return for NaN, one for the process.
[[nodiscard]] PyObject* not_a_number_span();

struct Duration {
    time::TimeSpan span;
    operator time::TimeSpan() const { return span; }  // NOLINT: a Duration is read as its span
};

// Raises ValueError "<name> must be a number of seconds, got NaN" for the NaN object.
void refuse_not_a_number_span(PyObject* object, const char* name);

template <>
[[nodiscard]] inline Duration extract_named<Duration>(PyObject* object, const char* name) {
    refuse_not_a_number_span(object, name);
    return {extract_named<time::TimeSpan>(object, name)};
}

template <>
[[nodiscard]] inline std::optional<Duration> extract_named<std::optional<Duration>>(PyObject* object,
                                                                                    const char* name) {
    if (object == Py_None) return std::nullopt;
    return extract_named<Duration>(object, name);
}

}  // namespace tarvelo::py
