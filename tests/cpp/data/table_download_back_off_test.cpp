// The process-wide tables and a source that cannot deliver: one download attempt, not one per
// evaluation of an epoch.
#include <future>

#include "download_fixture.hpp"
#include "eop/eop_managed_files.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/table_cell.hpp"
#include "eop/table_file.hpp"

namespace tarvelo::testing {
namespace {

namespace fs = std::filesystem;

auto load_leap_seconds() {
    return eop::detail::load_table<eop::LeapSecondTable>(eop::leap_seconds_file, eop::parse_leap_seconds,
                                                         eop::detail::RetryAfterFailure::AfterBackOff);
}

using TableDownloads = DownloadTest;

TEST_F(TableDownloads, AFailedDownloadIsTriedOnceNotAtEveryLoad) {
    std::promise<void> never;  // a mirror that accepts and never answers
    server_.serve("/v1/tai-utc.dat", Resource{.body = fixture("tai-utc.dat"), .gate = never.get_future().share()});
    eop::TableCell<eop::LeapSecondTable> cell;
    const auto first = cell.get_or_load(load_leap_seconds);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, eop::EopError::Kind::DataFileUnavailable);
    EXPECT_TRUE(first.error().message().starts_with("Data file tai-utc.dat is not available at ")) << first.error().message();
    // Every later load fails at once with the same error, without asking the mirror again.
    for (int i = 0; i < 50; ++i) {
        const auto again = cell.get_or_load(load_leap_seconds);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(), first.error().message());
    }
    EXPECT_EQ(server_.count("/v1/tai-utc.dat"), 1u);
    // Said once, naming the file.
    std::size_t said = 0;
    for (const std::string& message : logs_.messages(log::Level::Warn))
        said += message.starts_with("tai-utc.dat could not be made present at ") ? 1 : 0;
    EXPECT_EQ(said, 1u);

    // Another mirror is tried at once, and so is a copy placed on disk meanwhile.
    server_.serve("/v2/tai-utc.dat", Resource{.body = fixture("tai-utc.dat")});
    env_.set("TARVELO_DATA_URL_BASE", server_.url("/v2"));
    EXPECT_TRUE(cell.get_or_load(load_leap_seconds));
    EXPECT_EQ(server_.count("/v2/tai-utc.dat"), 1u);

    env_.set("TARVELO_DATA_URL_BASE", server_.url("/v1"));
    eop::TableCell<eop::LeapSecondTable> other;
    EXPECT_TRUE(other.get_or_load(load_leap_seconds));  // the copy the second mirror installed
    EXPECT_EQ(server_.count("/v1/tai-utc.dat"), 1u);
}

}  // namespace
}  // namespace tarvelo::testing
