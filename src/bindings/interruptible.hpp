#pragma once
// The wait of a long call: the core call runs without the GIL on a helper thread while the
// calling thread waits, taking the GIL every 100 ms to let CPython run pending signal handlers.
// When a handler raises (Ctrl-C: KeyboardInterrupt), the call is cancelled: the pool's loops stop
// at their next work item, the call unwinds without replacing the caller's data, and the
// handler's exception is raised here, well within a second. The call's progress records name it
// by `label`.
#include <Python.h>

#include <cxxabi.h>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/toolkit/guard.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::bindings {

namespace detail {
// Runs `body` on a helper thread serving `call` and waits for it as above (the GIL is held on
// entry and exit). Returns whether a signal handler raised; its exception is then pending.
bool wait_watching_signals(parallel::LongCall& call, const std::function<void()>& body);
}  // namespace detail

// fn() (arguments already copied into native values), interruptible as above.
template <typename Fn>
auto interruptible(std::string label, Fn&& fn) -> decltype(fn()) {
    using Result = decltype(fn());
    parallel::LongCall call(std::move(label));
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr failure;
    const bool interrupted = detail::wait_watching_signals(call, [&] {
        try {
            parallel::LongCallScope serving(&call);
            if constexpr (std::is_void_v<Result>) {
                fn();
                result = true;
            } else {
                result.emplace(fn());
            }
        } catch (const parallel::Cancelled&) {
            // Only a signal cancels, and its exception is pending.
        } catch (abi::__forced_unwind&) {
            throw;  // thread cancellation (interpreter finalisation) must unwind
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (interrupted) throw py::PythonError{};
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// run(work) on a copy of `value`, interruptible as above; the copy replaces `value` once run
// returns, so a call stopped by Ctrl-C leaves the caller's object as it was.
template <typename T, typename Run>
auto interruptible_update(std::string label, T& value, Run&& run) {
    return interruptible(std::move(label), [&] {
        T work = value;
        auto result = run(work);
        value = std::move(work);
        return result;
    });
}

}  // namespace tarvelo::bindings
