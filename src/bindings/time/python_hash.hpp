#pragma once
// The interpreter's hash of a byte string (SipHash-1-3 with the all-zero key,
// as CPython computes it under PYTHONHASHSEED=0).
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace tarvelo::py {

[[nodiscard]] Py_hash_t siphash13_zero_key(const std::uint8_t* data, std::size_t size);

}  // namespace tarvelo::py
