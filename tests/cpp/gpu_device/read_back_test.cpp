// Counted read-back on staging buffers filled with known bytes by a copy submission.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "gpu/compute.hpp"

namespace tarvelo::gpu {
namespace read_back_test {

// Every call goes through this, so a machine without a GPU context fails the test with a thrown
// error carrying the reason.
const GpuContext& device() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) throw std::runtime_error("no GPU context: " + wgpu_unavailable_reason());
    return *context;
}

TEST(GpuReadBack, CounterAndRecordsComeBackAsWritten) {
    std::array<std::uint32_t, 12> words{};
    // Each word differs, e.g. i = 1 gives 0x02040608, so a record read from the wrong offset would
    // not match.
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01020304U * (i + 1);
    words[0] = 0xDEADBEEFU;
    auto source = create_buffer_with(device(), "known_words", bytes_of(std::span<const std::uint32_t>(words)),
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    ASSERT_TRUE(source) << source.error().message();
    // The first copy takes only the leading 4 bytes as the counter; the second takes all 48 bytes,
    // three 16-byte records.
    const StagingCopy copies[] = {{&*source, 4}, {&*source, sizeof(words)}};
    auto staging = submit_passes(device(), "read_back_test_encoder", {}, copies);
    ASSERT_TRUE(staging) << staging.error().message();
    // The staging buffer's label is the source label with "_staging" appended.
    EXPECT_EQ((*staging)[0].label(), "known_words_staging");
    EXPECT_EQ((*staging)[0].size(), 4U);
    auto count = read_back_counter(device(), (*staging)[0]);
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, 0xDEADBEEFU);

    const Buffer* records_staging = &(*staging)[1];
    // The first two of three records; none; and more than the buffer holds.
    auto records = read_back_records(device(), *records_staging, 2);
    ASSERT_TRUE(records) << records.error().message();
    ASSERT_EQ(records->size(), 2U);
    // Record 1 spans bytes 16..31, that is words 4 to 7.
    EXPECT_EQ((*records)[1], (Record16{words[4], words[5], words[6], words[7]}));
    EXPECT_EQ((*records)[0][0], words[0]);
    auto none = read_back_records(device(), *records_staging, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Four records need 64 bytes but the buffer holds 48, so the read must fail.
    EXPECT_FALSE(read_back_records(device(), *records_staging, 4));
}

}  // namespace read_back_test
}  // namespace tarvelo::gpu
