/*
 * Drives ensure_managed_file against the loopback server to fix when a managed file is fetched,
 * revalidated or left alone. The tests cover a first download with its cache state and claim file,
 * conditional revalidation with the stored validators, forced refresh, and a background refresh
 * that returns before the server answers yet still installs the new copy. Exit is checked while
 * such a refresh is in flight. A table of bad answers must leave a missing file missing or keep a
 * stale copy. Further tests cover log text sanitising, refusal of tables that cover less time,
 * redirects, URL overrides, proxies, damaged cache state and waiting on another holder's claim.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "data/download_lock/download_claim.hpp"
#include "data/http_cache/cache_state.hpp"
#include "download_fixture.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
using testing::Resource;
using Behaviour = testing::Resource::Behaviour;
using Mode = DataRefreshMode;

class Downloads : public testing::DownloadTest {};

TEST_F(Downloads, MissingFileIsDownloadedWithItsCacheState) {
    // The file is absent, so it is fetched even in Background mode with auto-update off, and the
    // call returns only once it is installed.
    const auto path = ensure("finals.2000", false, false, Mode::Background);  // even with auto-update off
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, dir() / "finals.2000");
    EXPECT_EQ(testing::read_text(*path), fixture("finals.2000"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/finals.2000");
    // With no cache state yet there is nothing to revalidate against, so the first request carries
    // no validator.
    EXPECT_FALSE(requests[0].headers.contains("if-none-match"));

    const auto state = nlohmann::json::parse(testing::read_text(dir() / ".finals.2000.http.json"));
    EXPECT_EQ(state["url"], server_.url("/v1/finals.2000"));
    EXPECT_EQ(state["etag"], etag("finals.2000"));
    EXPECT_EQ(state["last_modified"], last_modified);
    // The claim file stays in the data directory after the call has returned.
    EXPECT_TRUE(fs::exists(dir() / ".finals.2000.lock"));
    EXPECT_TRUE(strays().empty());

    ASSERT_TRUE(ensure("finals.2000"));  // fresh now: not fetched again
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(Downloads, StaleFileIsRevalidatedConditionally) {
    ASSERT_TRUE(ensure("finals.1980"));
    const auto path = dir() / "finals.1980";
    // Aged by 48 hours, the copy counts as stale, so the next call sends a conditional request
    // with the stored ETag and Last-Modified.
    testing::make_older(path, std::chrono::hours(48));
    const auto before = file_stamp(path);

    ASSERT_TRUE(ensure("finals.1980"));  // 304: the copy stays untouched, its confirmation is renewed
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers["if-none-match"], etag("finals.1980"));
    EXPECT_EQ(requests[1].headers["if-modified-since"], last_modified);
    // An unchanged file stamp shows that the 304 path did not rewrite the file.
    EXPECT_EQ(file_stamp(path), before);
    // Freshness is renewed through checked_at in the cache state, not through the file's own time.
    EXPECT_GT(read_cache_state(cache_state_path(dir(), "finals.1980"))->checked_at,
              std::chrono::system_clock::now() - std::chrono::minutes(1));

    // Changed upstream: a stale copy is replaced, with the new validators.
    server_.serve("/v1/finals.1980", Resource{.body = fixture("finals.2000"), .etag = "\"v2\""});
    ASSERT_TRUE(ensure("finals.1980"));
    EXPECT_EQ(testing::read_text(path), fixture("finals.2000"));
    EXPECT_EQ(read_cache_state(cache_state_path(dir(), "finals.1980"))->etag, "\"v2\"");
}

TEST_F(Downloads, WhenNothingIsFetched) {
    for (const char* name : {"finals.1980", "sun.441", "tai-utc.dat"}) ASSERT_TRUE(ensure(name));
    testing::make_older(dir() / "finals.1980", std::chrono::hours(48));
    testing::make_older(dir() / "sun.441", std::chrono::hours(24 * 365));
    testing::make_older(dir() / "tai-utc.dat", std::chrono::hours(24 * 6));  // within its 7 days
    (void)std::filesystem::remove(dir() / ".finals.1980.http.json");
    server_.clear_requests();
    struct Case {
        const char* name;
        bool auto_update;
        Mode mode;
    };
    // Each case must succeed with no request: finals.1980 is stale but auto-update is off in both
    // modes, sun.441 is a year old with auto-update on, and tai-utc.dat is six days old.
    for (const Case& c : {Case{"finals.1980", false, Mode::Blocking}, Case{"finals.1980", false, Mode::Background},
                          Case{"sun.441", true, Mode::Blocking}, Case{"tai-utc.dat", true, Mode::Blocking}}) {
        EXPECT_TRUE(ensure(c.name, false, c.auto_update, c.mode)) << c.name;
        EXPECT_TRUE(server_.requests().empty()) << c.name;
    }
}

TEST_F(Downloads, ForcedUpdateRevalidatesWhateverTheAge) {
    ASSERT_TRUE(ensure("sun.441"));
    // force=true sends a conditional request with the stored ETag even with auto-update off and a
    // copy only just downloaded.
    ASSERT_TRUE(ensure("sun.441", true, false));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.at("if-none-match"), etag("sun.441"));
}

TEST_F(Downloads, BackgroundRefreshReturnsAtOnce) {
    // An installed copy that is valid but shorter: the header and the first two days.
    const std::string full = fixture("space-weather.csv");
    std::size_t cut = 0;
    // After three passes, cut is the offset just past the third newline, so older keeps the header
    // line and two data rows.
    for (int line = 0; line < 3; ++line) cut = full.find('\n', cut) + 1;
    const std::string older = full.substr(0, cut);
    fs::create_directories(dir());
    testing::write_text(dir() / "space-weather.csv", older);
    testing::make_older(dir() / "space-weather.csv", std::chrono::hours(48));
    // The server holds its answer until the call has returned.
    std::promise<void> answer;
    // The gate is a shared future: the server withholds its reply until answer is set.
    server_.serve("/v1/space-weather.csv", Resource{.body = full, .gate = answer.get_future().share()});
    auto call = std::async(std::launch::async, [&] { return ensure("space-weather.csv", false, true, Mode::Background); });
    // Thirty seconds is only a bound against a hang; if the call is still running, the gate is
    // opened first so its thread can finish before the assertion ends the test.
    const bool returned = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) answer.set_value();
    ASSERT_TRUE(returned) << "the background refresh waited for the server";
    ASSERT_TRUE(call.get());
    // Right after the call returns, the old copy must still be in place, since the server has not
    // answered yet.
    EXPECT_EQ(testing::read_text(dir() / "space-weather.csv"), older);
    answer.set_value();
    // The refresh installs the table by an atomic rename: wait for the new content itself.
    for (int i = 0; i < 3000 && testing::read_text(dir() / "space-weather.csv") == older; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::read_text(dir() / "space-weather.csv"), full);
}

// The client cell of a refresh left in flight when the death-test child exits, and when it called exit.
std::shared_ptr<HttpClientCell> exiting_cell;
std::chrono::steady_clock::time_point exit_called;

TEST_F(Downloads, ExitEndsAnInFlightBackgroundRefreshBeforeEarlierAtExitCleanups) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary
    // rather than a fork of this multithreaded process, so the child begins with its own threads
    // and at-exit handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(dir());
    testing::write_text(dir() / "space-weather.csv", fixture("space-weather.csv"));
    testing::make_older(dir() / "space-weather.csv", std::chrono::hours(48));
    std::promise<void> never;  // the server never answers
    server_.serve("/v1/space-weather.csv",
                  Resource{.body = fixture("space-weather.csv"), .gate = never.get_future().share()});
    // The refresh is held by the silent server, or by another holder of the claim.
    for (const bool claim_held : {false, true}) {
        SCOPED_TRACE(claim_held ? "claim held" : "server silent");
        // The child exits 0 only if the handler finds the cell released and exit quick; 4 means
        // ensure failed at once, and 5 means the server never saw the request within the 30 s
        // poll.
        EXPECT_EXIT(
            {
                // Limits far beyond the exit bound: only an abort ends the refresh in time.
                set_download_limits({.low_speed_time = std::chrono::seconds(30),
                                     .transfer_deadline = std::chrono::seconds(30),
                                     .claim_wait = std::chrono::seconds(40)});
                exiting_cell = cell_;
                // Registered before the refresh initialises libcurl, so it runs after every at-exit
                // cleanup of the libraries, OpenSSL's among them: the refresh thread must be over by then.
                std::atexit([] {
                    // A use count of 2 means only exiting_cell and the fixture's cell_ still own
                    // the cell, so the refresh thread has dropped its copy; exit code 3 reports it
                    // still held, 6 that exit took 8 s or more.
                    const bool joined = exiting_cell.use_count() == 2;
                    const bool bounded = std::chrono::steady_clock::now() - exit_called < std::chrono::seconds(8);
                    // std::_Exit ends the child at once with the verdict, skipping any handlers
                    // still to run.
                    std::_Exit(!joined ? 3 : !bounded ? 6 : 0);
                });
                std::optional<DownloadClaim> claim;
                if (claim_held) claim.emplace(*DownloadClaim::acquire(dir(), "space-weather.csv", {}));
                if (!ensure("space-weather.csv", false, true, Mode::Background)) std::_Exit(4);
                for (int i = 0; i < 3000 && !claim_held && server_.requests().empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (claim_held) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the claim wait
                exit_called = std::chrono::steady_clock::now();
                std::exit(claim_held || !server_.requests().empty() ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // A child forked during the refresh has no refresh thread of its own to wait for. Not under
    // AddressSanitizer: its allocator lock may be held by the refresh thread at the fork, and the
    // child's leak check at exit then waits for it forever.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_EXIT(
        {
            if (!ensure("space-weather.csv", false, true, Mode::Background)) std::_Exit(4);
            const ::pid_t child = ::fork();
            if (child == 0) std::exit(0);
            int status = 0;
            for (int i = 0; i < 800 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::kill(child, SIGKILL) == 0) std::_Exit(7);  // still running: it waited for a thread it lacks
            std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 8);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// `size` zero bytes, gzip-encoded: a body that grows a thousandfold when decoded.
std::string gzip_zeros(std::size_t size) {
    const std::string plain(size, '\0');
    z_stream stream{};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer, matching the gzip
    // Content-Encoding that the bad answer declares.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that a single Z_FINISH call can finish the stream; the
    // string is then trimmed to total_out.
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// label names the case in failure output, resource is what the server returns, and reason is a
// substring the error or warning must contain.
struct BadAnswer {
    const char* label;
    Resource resource;
    const char* reason;
};

// The limit reasons quote the fixture's limits: 65536 is download_body_limit (64 * 1024) and 1500
// ms is its transfer_deadline. The gzip case compresses 8 << 20 = 8388608 zero bytes, so the body
// as sent can stay under the limit while its decoded size exceeds it.
std::vector<BadAnswer> bad_answers() {
    return {
        {"not found", {.status = 404, .body = "no"}, "HTTP status 404"},
        {"server error", {.status = 500, .body = "oops"}, "HTTP status 500"},
        {"HTML page", {.body = "<html><body>Maintenance</body></html>", .content_type = "text/html"}, "HTML page"},
        {"empty body", {.body = ""}, "response body is empty"},
        {"truncated", {.body = std::string(5000, '1'), .behaviour = Behaviour::Truncate}, "transfer closed"},
        {"stall", {.body = "x", .behaviour = Behaviour::Stall}, "too slow"},
        {"declared too large", {.body = std::string(testing::download_body_limit + 1, '1')}, "larger than the limit of 65536 bytes"},
        {"endless", {.body = std::string(4096, '1'), .behaviour = Behaviour::Endless}, "larger than the limit of 65536 bytes"},
        {"gzip expanding past the limit",
         {.body = gzip_zeros(8 << 20), .content_encoding = "gzip"},
         "larger than the limit of 65536 bytes"},
        {"trickle", {.body = std::string(100, '1'), .behaviour = Behaviour::Trickle}, "deadline of 1500 ms"},
    };
}

// With no installed copy, every bad answer must fail as a Download error whose message begins with
// the file name and URL, and must leave behind neither the file nor any .tmp- name.
TEST_F(Downloads, BadAnswersLeaveAMissingFileMissing) {
    for (const BadAnswer& bad : bad_answers()) {
        server_.serve("/v1/finals.1980", bad.resource);
        const auto result = ensure("finals.1980");
        ASSERT_FALSE(result) << bad.label;
        EXPECT_EQ(result.error().kind, DataFileError::Kind::Download) << bad.label;
        const std::string& text = result.error().message();
        EXPECT_TRUE(text.starts_with(fmt::format("Failed to download finals.1980 from {}: ", server_.url("/v1/finals.1980"))))
            << text;
        EXPECT_NE(text.find(bad.reason), std::string::npos) << bad.label << ": " << text;
        EXPECT_FALSE(fs::exists(dir() / "finals.1980")) << bad.label;
        EXPECT_TRUE(strays().empty()) << bad.label;
    }
}

TEST_F(Downloads, BadAnswersKeepTheStaleCopy) {
    ASSERT_TRUE(ensure("finals.1980"));
    for (const BadAnswer& bad : bad_answers()) {
        // Aged again in each round, so every bad answer meets a stale copy and triggers a blocking
        // refresh rather than being skipped as fresh.
        testing::make_older(dir() / "finals.1980", std::chrono::hours(48));
        server_.serve("/v1/finals.1980", bad.resource);
        const auto result = ensure("finals.1980");
        ASSERT_TRUE(result) << bad.label;
        EXPECT_EQ(testing::read_text(*result), fixture("finals.1980")) << bad.label;
        EXPECT_TRUE(logs_.contains(log::Level::Warn, "blocking refresh of finals.1980 failed; keeping the stale copy: "
                                                     "Failed to download finals.1980"))
            << bad.label;
        EXPECT_TRUE(logs_.contains(log::Level::Warn, bad.reason)) << bad.label;
    }
    EXPECT_TRUE(strays().empty());
}

TEST_F(Downloads, PlainHttpIsWarnedOncePerServer) {
    for (const char* name : {"finals.1980", "finals.2000", "tai-utc.dat"}) ASSERT_TRUE(ensure(name));
    std::size_t warnings = 0;
    for (const auto& message : logs_.messages(log::Level::Warn))
        warnings += message.find("over plain http://") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(logs_.contains(log::Level::Warn, fmt::format("127.0.0.1:{} over plain http://", server_.port())));
}

TEST_F(Downloads, ServerTextIsCutAndMadePrintableBeforeItIsLogged) {
    // A date field quoting a terminal escape, a carriage return and 5000 more bytes into the reason.
    const std::string full = fixture("space-weather.csv");
    // header_end and row_end are the offsets just past the first and second newlines, so row is
    // the first data line with its newline.
    const auto header_end = full.find('\n') + 1, row_end = full.find('\n', header_end) + 1;
    const std::string row = full.substr(header_end, row_end - header_end);
    const std::string evil = "\x1b[2J\rFAKE" + std::string(5000, 'A');
    server_.serve("/v1/space-weather.csv",
                  Resource{.body = full.substr(0, header_end) + evil + row.substr(row.find(','))});
    const auto result = ensure("space-weather.csv");
    ASSERT_FALSE(result);
    const std::string& text = result.error().message();
    // The escape byte and the carriage return each appear as ?, and the run of A is cut and marked
    // with ..., keeping the whole message under 600 bytes.
    EXPECT_NE(text.find("Unable to parse space weather date ?[2J?FAKEAAA"), std::string::npos) << text;
    EXPECT_NE(text.find("AAA..."), std::string::npos);
    EXPECT_LT(text.size(), 600u);
}

// `text` without its first `drop_front` and last `drop_back` lines (cut at line boundaries).
std::string without_lines(const std::string& text, std::size_t drop_front, std::size_t drop_back) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        // Each line keeps its trailing newline, so joining lines rebuilds text exactly.
        lines.push_back(text.substr(at, end - at + 1));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::string out;
    for (std::size_t i = drop_front; i + drop_back < lines.size(); ++i) out += lines[i];
    return out;
}

TEST_F(Downloads, AnOlderOrShorterTableNeverReplacesTheInstalledOne) {
    struct Case {
        const char* name;
        std::size_t drop_front, drop_back;
        const char* reason;
    };
    // A stale mirror's leap seconds (no 2017 entry: TAI-UTC would read 36 s in 2020), tables cut short at a line
    // boundary or missing their first rows, an ephemeris one record short.
    const Case cases[] = {
        {"tai-utc.dat", 0, 1, "the new copy ends at MJD 57204, before the installed copy (to MJD 57754)"},
        {"finals.1980", 0, 10, "the new copy ends at MJD 55830, before the installed copy (to MJD 55840)"},
        {"finals.2000", 1, 0, "the new copy starts at MJD 55661, after the installed copy (from MJD 55660)"},
        {"space-weather.csv", 0, 30, "the new copy ends at MJD"},
        {"SOLFSMY.TXT", 0, 1, "the new copy ends at MJD 55749, before the installed copy (to MJD 55750)"},
        {"DTCFILE.TXT", 0, 1, "ends at MJD"},
        {"moon.441", 0, 4, "the new copy ends at JD 2455751.5, before the installed copy (to JD 2455752)"},
    };
    // Each case installs the fixture, serves a copy with lines removed, ages the installed copy by
    // 40 days and forces a refresh. The refresh must be refused with the quoted coverage message,
    // and the installed text must be kept.
    for (const Case& c : cases) {
        const std::string name = c.name;
        ASSERT_TRUE(ensure(name)) << name;
        const std::string installed = testing::read_text(dir() / name);
        server_.serve("/v1/" + name, Resource{.body = without_lines(installed, c.drop_front, c.drop_back)});
        testing::make_older(dir() / name, std::chrono::hours(24 * 40));
        const auto kept = ensure(name, true);  // forced: the ephemerides refresh only so
        ASSERT_TRUE(kept) << name;
        EXPECT_EQ(testing::read_text(*kept), installed) << name;
        EXPECT_TRUE(logs_.contains(log::Level::Warn, c.reason)) << name;
        EXPECT_TRUE(logs_.contains(log::Level::Warn, "forced refresh of " + name + " failed; keeping the existing copy"));
    }
    // A copy that reaches further is installed.
    const std::string longer = fixture("tai-utc.dat");
    // Dropping the last line locally makes the fully served table reach further, so this forced
    // refresh is accepted.
    testing::write_text(dir() / "tai-utc.dat", without_lines(longer, 0, 1));
    server_.serve("/v1/tai-utc.dat", Resource{.body = longer});
    ASSERT_TRUE(ensure("tai-utc.dat", true));
    EXPECT_EQ(testing::read_text(dir() / "tai-utc.dat"), longer);
}

TEST_F(Downloads, InvalidEphemerisIsNotInstalled) {
    // The validator must reject this body, and the error must name a Horizons ephemeris; no copy
    // is installed.
    server_.serve("/v1/moon.441", Resource{.body = "$$SOE\n2455751.0\n1 2 3\n4 5 6\n2455750.0\n1 2 3\n4 5 6\n$$EOE\n"});
    const auto result = ensure("moon.441");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("not a valid Horizons ephemeris"), std::string::npos);
}

TEST_F(Downloads, FollowsRedirects) {
    server_.serve("/v1/DTCFILE.TXT", Resource{.status = 302, .location = server_.url("/moved/DTCFILE.TXT")});
    server_.serve("/moved/DTCFILE.TXT", Resource{.body = fixture("DTCFILE.TXT"), .etag = "\"moved\""});
    ASSERT_TRUE(ensure("DTCFILE.TXT"));
    EXPECT_EQ(testing::read_text(dir() / "DTCFILE.TXT"), fixture("DTCFILE.TXT"));
    // The cached ETag comes from the final response after the 302, not from the first URL.
    EXPECT_EQ(read_cache_state(cache_state_path(dir(), "DTCFILE.TXT"))->etag, "\"moved\"");
}

TEST_F(Downloads, PerFileUrlOverride) {
    ASSERT_TRUE(ensure("tai-utc.dat"));
    // Eight days is past the seven-day window of tai-utc.dat, so the next call fetches, now from
    // the override URL.
    testing::make_older(dir() / "tai-utc.dat", std::chrono::hours(24 * 8));
    server_.serve("/mirror/leap.dat", Resource{.body = fixture("tai-utc.dat"), .etag = etag("tai-utc.dat")});
    env_.set("TARVELO_DATA_URL_TAI_UTC", server_.url("/mirror/leap.dat"));
    ASSERT_TRUE(ensure("tai-utc.dat"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/mirror/leap.dat");
    EXPECT_FALSE(requests[1].headers.contains("if-none-match"));  // validators belong to the old URL
}

TEST_F(Downloads, UsesTheProxyFromTheEnvironment) {
    testing::LoopbackServer proxy;
    proxy.serve("/v1/SOLFSMY.TXT", Resource{.body = fixture("SOLFSMY.TXT")});
    env_.set("HTTP_PROXY", proxy.url());
    ASSERT_TRUE(ensure("SOLFSMY.TXT"));
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy receives the full server URL as its request target, which shows that the request
    // went through it; the real server saw nothing.
    EXPECT_EQ(proxy.requests()[0].target, server_.url("/v1/SOLFSMY.TXT"));
    EXPECT_TRUE(server_.requests().empty());

    // With NO_PROXY naming the loopback host, the forced refresh goes straight to the server and
    // the proxy gets no new request.
    env_.set("NO_PROXY", "127.0.0.1");
    ASSERT_TRUE(ensure("SOLFSMY.TXT", true));
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(Downloads, UnreachableServiceIsADownloadError) {
    // The lambda returns the port of a server that has already been destroyed by the time the URL
    // is used.
    const int port = [] {
        testing::LoopbackServer closed;
        return closed.port();
    }();
    env_.set("TARVELO_DATA_URL_BASE", fmt::format("http://127.0.0.1:{}/v1", port));
    const auto result = ensure("finals.2000");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("Failed to download finals.2000"), std::string::npos);
}

TEST_F(Downloads, DamagedCacheStateOnlyCostsAFullDownload) {
    ASSERT_TRUE(ensure("finals.2000"));
    testing::make_older(dir() / "finals.2000", std::chrono::hours(48));
    // Unparsable cache state is treated as absent: the next request carries no validator, and a
    // fresh state is written after the full download.
    testing::write_text(dir() / ".finals.2000.http.json", "{ not json");
    ASSERT_TRUE(ensure("finals.2000"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].headers.contains("if-none-match"));
    EXPECT_EQ(read_cache_state(cache_state_path(dir(), "finals.2000"))->etag, etag("finals.2000"));
}

TEST_F(Downloads, AWaiterReusesTheDownloadOfTheClaimHolder) {
    fs::create_directories(dir());
    // The test itself holds the claim, so the waiter's ensure must wait; the fixture's 2000 ms
    // claim_wait outlasts the 200 ms before release.
    auto held = DownloadClaim::acquire(dir(), "finals.1980", std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    std::optional<std::expected<fs::path, DataFileError>> result;
    std::thread waiter([&] { result = ensure("finals.1980"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The holder installs the file and lets go.
    testing::write_text(dir() / "finals.1980", fixture("finals.1980"));
    { DownloadClaim released = std::move(*held); }
    waiter.join();
    ASSERT_TRUE(result && *result);
    // No request was made: the waiter used the file that the holder wrote instead of downloading
    // again.
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tarvelo::data
