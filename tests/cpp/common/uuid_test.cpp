// Random version-4 identifiers from many threads and across fork.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/uuid.hpp"

namespace {

using tarvelo::uuid::new_v4;

// Lowercase 8-4-4-4-12, version nibble 4, variant bits 10 (RFC 9562 §4.1, §5.4).
const std::regex WELL_FORMED("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(Uuid, IdsFromManyThreadsAreDistinctWellFormedAndUseEveryRandomBit) {
    constexpr std::size_t THREADS = 8;
    constexpr std::size_t PER_THREAD = 2000;
    std::vector<std::vector<std::string>> made(THREADS);
    {
        std::vector<std::jthread> threads;
        for (auto& ids : made)
            threads.emplace_back([&ids] {
                for (std::size_t i = 0; i < PER_THREAD; ++i) ids.push_back(new_v4());
            });
    }
    std::set<std::string> distinct;
    std::array<std::size_t, 128> ones{};
    for (const auto& ids : made)
        for (const auto& id : ids) {
            ASSERT_TRUE(std::regex_match(id, WELL_FORMED)) << id;
            distinct.insert(id);
            std::string digits = id;
            std::erase(digits, '-');
            for (std::size_t d = 0; d < 32; ++d) {
                const int nibble = std::stoi(digits.substr(d, 1), nullptr, 16);
                for (std::size_t b = 0; b < 4; ++b) ones[d * 4 + b] += (nibble >> (3 - b)) & 1;
            }
        }
    EXPECT_EQ(distinct.size(), THREADS * PER_THREAD);
    // Outside the six fixed bits each bit is a fair coin: 8000 ± 63 ones in 16000 ids; 8 sigma
    // catches a stuck or half-filled byte without ever failing by chance.
    const std::size_t n = THREADS * PER_THREAD;
    for (std::size_t bit = 0; bit < 128; ++bit) {
        if ((bit >= 48 && bit < 52) || bit == 64 || bit == 65) continue;
        EXPECT_NEAR(static_cast<double>(ones[bit]), n / 2.0, 8 * 63.25) << "bit " << bit;
    }
}

TEST(Uuid, ForkedChildDoesNotRepeatItsParentsIds) {
    (void)new_v4();  // the parent's generator is seeded before the fork
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string child = new_v4();
        const auto written = ::write(pipe_fds[1], child.data(), child.size());
        ::_exit(written == 36 ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    const std::string parent = new_v4();
    std::string child(36, '\0');
    ASSERT_EQ(::read(pipe_fds[0], child.data(), child.size()), 36);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(parent, child);
}

}  // namespace
