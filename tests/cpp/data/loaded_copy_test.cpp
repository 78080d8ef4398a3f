/*
 * Checks the bookkeeping of loaded copies: recording a copy stores the file's stamp, a refresh is
 * reported pending only after the disk copy is rewritten, and it stops being pending once that
 * file is removed.
 */
#include <gtest/gtest.h>

#include "data/data_files.hpp"
#include "data_catalog/managed_file_catalog.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

TEST(LoadedCopy, RefreshPendingWhenTheDiskCopyIsNewer) {
    testing::TempDir temp;
    testing::ScopedEnv scoped;
    scoped.set("TARVELO_ASSET_DIRECTORY", temp.path().string());
    const auto path = temp.path() / "finals.2000";
    testing::write_text(path, "rows");
    // Aging the file by an hour gives the rewrite below a clearly later modification time than the
    // recorded stamp.
    testing::make_older(path, std::chrono::hours(1));
    EXPECT_FALSE(data_refresh_pending());  // nothing loaded yet
    EXPECT_FALSE(loaded_copy_stamp("finals.2000"));

    record_loaded_copy("finals.2000", path);
    ASSERT_TRUE(loaded_copy_stamp("finals.2000"));
    EXPECT_EQ(loaded_copy_stamp("finals.2000"), file_stamp(path));
    EXPECT_FALSE(data_refresh_pending());

    testing::write_text(path, "new rows");  // a newer copy lands
    EXPECT_TRUE(data_refresh_pending());
    std::filesystem::remove(path);  // a deleted file is not pending
    EXPECT_FALSE(data_refresh_pending());
}

}  // namespace
}  // namespace tarvelo::data
