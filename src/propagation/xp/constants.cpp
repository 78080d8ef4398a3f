/*
 * Reports a failed precondition message on standard error, then aborts the process; it never
 * returns.
 */
#include "propagation/xp/constants.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarvelo::propagation::xp {

void precondition_failed(std::string_view message) noexcept {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace tarvelo::propagation::xp
