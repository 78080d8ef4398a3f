/*
 * Checks the cross-process download claim. A forked child takes a claim and holds it until killed.
 * From the parent, the tests check four things: a second acquire of the same name gives up once
 * its wait has passed and reports another process; a different name is unaffected; a claim file
 * left by a killed holder does not block a new acquire; and an acquire in a directory that does
 * not exist fails with the claim file's name in its error.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/download_lock/download_claim.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

using namespace std::chrono_literals;

// A child process that takes the claim, reports it through a pipe and holds it until killed.
class ClaimHolder {
public:
    // The pipe carries one byte from the child to the parent, so the constructor returns only
    // after the child has tried to acquire; without it, the parent's test could race the child's
    // acquire.
    ClaimHolder(const std::filesystem::path& dir, const char* name) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // The child branch never leaves the loop, so it never runs the parent's test code; the
        // claim stays in scope for as long as the child lives.
        if (pid_ == 0) {
            ::close(fds[0]);
            auto claim = DownloadClaim::acquire(dir, name, 0ms);
            const char ok = claim ? 'y' : 'n';
            (void)::write(fds[1], &ok, 1);
            while (true) ::pause();
        }
        ::close(fds[1]);
        // Defaults to 'n', so a child that dies before writing (read returns zero bytes) counts as
        // not holding.
        char ok = 'n';
        (void)::read(fds[0], &ok, 1);
        ::close(fds[0]);
        holding_ = ok == 'y';
    }
    ~ClaimHolder() { kill(); }
    [[nodiscard]] bool holding() const { return holding_; }
    void kill() {
        // The guard makes a second kill, as in the destructor after an explicit kill(), do
        // nothing; waitpid reaps the child, so the holder is gone before kill() returns.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

TEST(DownloadClaim, WaitForAnotherProcessIsBounded) {
    testing::TempDir temp;
    ClaimHolder holder(temp.path(), "finals.1980");
    ASSERT_TRUE(holder.holding());
    const auto start = std::chrono::steady_clock::now();
    const auto claim = DownloadClaim::acquire(temp.path(), "finals.1980", 300ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().find("another process"), std::string::npos) << claim.error();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 30s);  // bounded, not hung; a loaded machine may be slow
    // Another file's claim is independent.
    EXPECT_TRUE(DownloadClaim::acquire(temp.path(), "finals.2000", 0ms));
}

TEST(DownloadClaim, ClaimOfADeadProcessIsFreeAtOnce) {
    testing::TempDir temp;
    ClaimHolder holder(temp.path(), "sun.441");
    ASSERT_TRUE(holder.holding());
    holder.kill();  // dies without letting go; the claim file stays behind
    EXPECT_TRUE(std::filesystem::exists(temp.path() / ".sun.441.lock"));
    const auto claim = DownloadClaim::acquire(temp.path(), "sun.441", 0ms);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_FALSE(claim->waited());
}

TEST(DownloadClaim, UnusableClaimFileIsAnError) {
    testing::TempDir temp;
    const auto claim = DownloadClaim::acquire(temp.path() / "missing", "sun.441", 0ms);
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().find(".sun.441.lock"), std::string::npos) << claim.error();
}

}  // namespace
}  // namespace tarvelo::data
