#pragma once
// Runs work in a child forked while every slot of the process-wide pool is inside a loop (its
// workers and the thread that started the loop): the state a fork from a busy parent leaves
// behind. Loops handed to the scheduler the child inherited would wait for ever on workers the
// fork did not copy, so the child has `timeout_seconds` before an alarm ends it.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "parallel/pool.hpp"

namespace tarvelo::test {

// True when the child returned from `work` in time and `work` returned true.
template <typename Work>
bool child_succeeds_while_pool_busy(Work&& work, unsigned timeout_seconds) {
    const std::size_t slots = parallel::get_thread_count();
    std::atomic<std::size_t> inside{0};
    std::atomic<bool> release{false};
    std::thread busy([&] {
        parallel::parallel_for(4 * slots, [&](std::size_t) {
            inside.fetch_add(1);
            while (!release.load()) std::this_thread::yield();
        });
    });
    while (inside.load() < slots) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        alarm(timeout_seconds);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    release = true;
    busy.join();
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarvelo::test
