#pragma once
// Fixed-size Eigen vectors and matrices as tuples: a column vector is exactly a tuple
// of its floats (read and written), a matrix is read and written as a tuple of row tuples.
#include <Eigen/Core>
#include <fmt/format.h>

#include "bindings/toolkit/guard.hpp"

#include "bindings/toolkit/convert.hpp"

namespace tarvelo::py {

template <int R, int C, int Options>
    requires(R > 0 && C > 0)
struct Converter<Eigen::Matrix<double, R, C, Options, R, C>> {
    using Matrix = Eigen::Matrix<double, R, C, Options, R, C>;

    static Matrix from(PyObject* object)
        requires(C == 1)
    {
        Matrix out;
        read_float_tuple(object, R, out.data());
        return out;
    }

    static Matrix from(PyObject* object)
        requires(C > 1)
    {
        if (!PyTuple_Check(object))
            raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'tuple'", type_name(object)));
        if (PyTuple_Size(object) != R)
            raise(PyExc_ValueError,
                  fmt::format("expected tuple of length {}, but got tuple of length {}", R, PyTuple_Size(object)));
        Matrix out;
        for (int i = 0; i < R; ++i) {
            Eigen::Matrix<double, C, 1> row;
            read_float_tuple(PyTuple_GetItem(object, i), C, row.data());
            out.row(i) = row.transpose();
        }
        return out;
    }

    static PyObject* to(const Matrix& value) {
        if constexpr (C == 1) {
            return float_tuple(value.data(), R);
        } else {
            Ref rows = Ref::steal(PyTuple_New(R));
            for (int i = 0; i < R; ++i) {
                const Eigen::Matrix<double, C, 1> row = value.row(i).transpose();
                PyTuple_SetItem(rows.get(), i, float_tuple(row.data(), C));
            }
            return rows.release();
        }
    }
};

}  // namespace tarvelo::py
