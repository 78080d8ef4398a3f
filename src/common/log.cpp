#include "common/log.hpp"

#include <thread>

namespace tarvelo::log {
namespace {
// Slot states: empty, being set, set. Once set the sink is never replaced.
enum : int { Empty = 0, BeingSet = 1, Set = 2 };
std::atomic<int> slot_state{Empty};
Sink installed_sink = nullptr;
}  // namespace

bool install_sink(Sink sink) noexcept {
    int expected = Empty;
    if (slot_state.compare_exchange_strong(expected, BeingSet, std::memory_order_acq_rel)) {
        installed_sink = sink;
        slot_state.store(Set, std::memory_order_release);
        return true;
    }
    while (slot_state.load(std::memory_order_acquire) != Set) std::this_thread::yield();
    return false;
}

void detail::dispatch(const Record& record) {
    if (slot_state.load(std::memory_order_acquire) != Set) return;
    installed_sink(record);
}

}  // namespace tarvelo::log
