#pragma once
// Shared pieces of the GPU device tests: whether the double-precision kernels can run, the
// force model the batch integrator's GPU and CPU paths are compared under, the distance
// between two runs' arcs, and a body run in a forked child.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../integrator/integrator_fixture.hpp"
#include "gpu/gpu_context.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"

namespace tarvelo::test {

inline bool gpu_usable() {
    const auto* context = gpu::GpuContext::get();
    return context != nullptr && context->shader_f64;
}

// EGM96 to degree 36 with the altitude-adaptive cap the kernel always applies, Sun and Moon,
// and NRLMSISE-00 drag when asked.
inline propagation::IntegratorSettings gj8_gpu_settings(bool drag) {
    auto s = gravity_settings(propagation::IntegratorType::GaussJackson8, 36, true, bodies::EarthGravityModel::EGM96);
    s.force_model.use_adaptive_gravity = true;
    s.force_model.include_drag = drag;
    s.force_model.drag_model = bodies::DragModel::NRLMSISE00;
    return s;
}

// The largest distance (km) between two runs' states, which must all succeed and sit at the
// same epochs.
inline double max_separation(const std::vector<propagation::BatchIntegratorOutcome>& a,
                             const std::vector<propagation::BatchIntegratorOutcome>& b) {
    double worst = 0.0;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_EQ(a[i].satellite_id, b[i].satellite_id);
        EXPECT_TRUE(a[i].outcome) << a[i].satellite_id << ": " << a[i].outcome.error().message();
        EXPECT_TRUE(b[i].outcome) << b[i].satellite_id << ": " << b[i].outcome.error().message();
        if (!a[i].outcome || !b[i].outcome) continue;
        const auto& sa = a[i].outcome->states;
        const auto& sb = b[i].outcome->states;
        EXPECT_EQ(sa.size(), sb.size()) << a[i].satellite_id;
        for (std::size_t k = 0; k < std::min(sa.size(), sb.size()); ++k) {
            EXPECT_EQ(sa[k].epoch, sb[k].epoch) << a[i].satellite_id << " state " << k;
            worst = std::max(worst, (sa[k].position.to_eigen() - sb[k].position.to_eigen()).norm());
        }
    }
    return worst;
}

// The exit status of `body` run in a forked child (its return value is the status), or
// nothing when the child did not exit normally within `limit` (a hung child is killed).
inline std::optional<int> exit_status_in_forked_child(const std::function<int()>& body,
                                                      std::chrono::seconds limit) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) ::_exit(body());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace tarvelo::test
