#include "bindings/interruptible.hpp"

#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvelo::bindings::detail {

namespace {
namespace TARVELO_FILE_LOCAL {

// How often the waiting thread looks for a pending signal: an interrupt takes effect within
// this plus the time of one work item.
constexpr auto SIGNAL_POLL = std::chrono::milliseconds(100);

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

bool wait_watching_signals(parallel::LongCall& call, const std::function<void()>& body) {
    using namespace TARVELO_FILE_LOCAL;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    PyThreadState* thread_state = PyEval_SaveThread();
    std::thread helper;
    try {
        helper = std::thread([&] {
            // Set on every way out, a forced unwind (interpreter finalisation) included.
            struct Done {
                std::mutex& mutex;
                std::condition_variable& finished;
                bool& done;
                ~Done() {
                    {
                        const std::lock_guard lock(mutex);
                        done = true;
                    }
                    finished.notify_one();
                }
            } signal_done{mutex, finished, done};
            body();
        });
    } catch (const std::system_error&) {
        // No thread to spare (an address-space limit, say): the body runs here, not interruptible.
        body();
        PyEval_RestoreThread(thread_state);
        return false;
    }
    bool interrupted = false;
    for (;;) {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, SIGNAL_POLL, [&] { return done; })) break;
        lock.unlock();
        if (interrupted) continue;
        PyEval_RestoreThread(thread_state);
        if (PyErr_CheckSignals() < 0) {
            interrupted = true;
            call.cancel();
        }
        thread_state = PyEval_SaveThread();  // a pending exception stays with the thread state
    }
    helper.join();
    PyEval_RestoreThread(thread_state);
    return interrupted;
}

}  // namespace tarvelo::bindings::detail
