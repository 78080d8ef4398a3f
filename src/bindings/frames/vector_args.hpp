#pragma once
// The vector forms of the frame bindings: a single 3-tuple, a list of 3-tuples or a flat
// stride-3 float buffer, read into native triples and written back in the matching form.
#include <Python.h>

#include <optional>
#include <vector>

#include "bindings/toolkit/args.hpp"
#include "frames/frame_vectors.hpp"

namespace tarvelo::bindings::frames {

using tarvelo::frames::FrameBatch;
using tarvelo::frames::FrameVectors;
using tarvelo::frames::Vector3;

// Parameter i as a 3-tuple; and the same where None means "no vector".
[[nodiscard]] Vector3 vector_arg(const py::Args& a, std::size_t i);
[[nodiscard]] std::optional<Vector3> optional_vector_arg(const py::Args& a, std::size_t i);

// Positions and velocities of a batch call. Reading converts the two parameters (type
// errors); check() then applies the length rules, after every other argument is converted.
class BatchArgs {
public:
    // List form: sequences of 3-tuples. Flat form: sequences of floats in stride-3 layout.
    // With `optional_velocities`, None for the velocities means position-only.
    [[nodiscard]] static BatchArgs list(const py::Args& a, std::size_t positions, std::size_t velocities,
                                        bool optional_velocities);
    [[nodiscard]] static BatchArgs flat(const py::Args& a, std::size_t positions, std::size_t velocities,
                                        bool optional_velocities);

    // Splits flat buffers into triples and compares the counts (ValueError).
    void check();

    [[nodiscard]] tarvelo::frames::OptionalVelocities velocity_span() const;

    std::vector<Vector3> positions;
    std::optional<std::vector<Vector3>> velocities;

private:
    bool flat_ = false;
    std::vector<double> flat_positions_;
    std::optional<std::vector<double>> flat_velocities_;
};

// A 3-tuple of floats.
[[nodiscard]] PyObject* vector_tuple(const Vector3& v);
// (position, velocity or None).
[[nodiscard]] PyObject* vectors_result(const FrameVectors& v);
// (positions, velocities or None) as lists of 3-tuples or as flat float lists.
[[nodiscard]] PyObject* list_result(const FrameBatch& batch);
[[nodiscard]] PyObject* flat_result(const FrameBatch& batch);

}  // namespace tarvelo::bindings::frames
