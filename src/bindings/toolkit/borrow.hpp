#pragma once
// Borrow bookkeeping of a Python object for the length of a call. Changed
// only while holding the GIL, so a plain counter suffices; a conflicting
// borrow fails at once with RuntimeError instead of waiting.
#include <Python.h>

#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {

struct BorrowFlag {
    int shared = 0;
    bool exclusive = false;
};

class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag) : flag_(flag) {
        if (flag_.exclusive) raise(PyExc_RuntimeError, "Already mutably borrowed");
        ++flag_.shared;
    }
    ~SharedBorrow() { --flag_.shared; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) {
        if (flag_.exclusive || flag_.shared > 0) raise(PyExc_RuntimeError, "Already borrowed");
        flag_.exclusive = true;
    }
    ~ExclusiveBorrow() { flag_.exclusive = false; }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

// Releases the GIL for the lifetime of the object (copy arguments first).
class ReleaseGil {
public:
    ReleaseGil() : state_(PyEval_SaveThread()) {}
    ~ReleaseGil() { PyEval_RestoreThread(state_); }
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

private:
    PyThreadState* state_;
};

// Runs fn() without the GIL and returns its result.
template <typename Fn>
auto without_gil(Fn&& fn) {
    ReleaseGil released;
    return fn();
}

}  // namespace tarvelo::py
