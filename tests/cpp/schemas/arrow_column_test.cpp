/*
 * Checks that ArrowColumn reads cells from hand-built Arrow C data arrays. Each test wraps
 * caller-owned buffers in an Array, takes a one-chunk column from it, and compares the cell
 * values, the null kind and the exact error text. Text cells are decoded through an offsets buffer
 * into a data buffer. Dictionary cells are decoded through an index buffer into a second linked
 * array. Time-of-day cells are shown as a clock time, or as the raw count when that is out of
 * range.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "schemas/arrow/arrow_column.hpp"

namespace arrow_column_test {

using tarvelo::schemas::arrow::ArrowColumn;
using tarvelo::schemas::arrow::Cell;

// One array over caller-owned buffers, with nulls only when a validity bitmap is given.
struct Array {
    // Both structs are value-initialised, so any field not set below, such as dictionary, starts
    // null or zero.
    ArrowSchema schema{};
    ArrowArray array{};
    // array.buffers points into this vector's storage, so the vector must keep its size for as
    // long as array is read.
    std::vector<const void*> buffers;

    Array(const char* format, std::int64_t length, std::vector<const void*> buffers_in, std::int64_t null_count = 0)
        : buffers(std::move(buffers_in)) {
        schema.format = format;
        array.length = length;
        array.null_count = null_count;
        // The buffer count follows the given list, so a nullptr entry still counts as a slot (an
        // absent validity bitmap).
        array.n_buffers = static_cast<std::int64_t>(buffers.size());
        array.buffers = buffers.data();
    }
    // Builds a column over this single array, with the array's length as its row count.
    [[nodiscard]] ArrowColumn column() const { return ArrowColumn(&schema, {{&array, 0, 0}}, array.length); }
};

TEST(ArrowColumn, ReadsTextsAndNulls) {
    // Bit k of the validity bitmap marks row k as present: 0b101 keeps rows 0 and 2 and nulls row
    // 1, which agrees with null_count 1.
    const std::uint8_t validity = 0b101;
    // Row k spans bytes [offsets[k], offsets[k+1]) of "abc": row 0 is "ab", row 1 is empty (and
    // null), and row 2 is "c".
    const std::int32_t offsets[] = {0, 2, 2, 3};
    const Array texts("u", 3, {&validity, offsets, "abc"}, 1);
    const auto column = texts.column();
    EXPECT_EQ(column.cell(0)->text, "ab");
    EXPECT_EQ(column.cell(1)->kind, Cell::Kind::Null);
    EXPECT_EQ(column.cell(2)->text, "c");
    // Row 3 equals the length, so the result holds an error instead of a cell.
    EXPECT_EQ(column.cell(3).error(), "row index 3 is out of bounds for a column of 3 rows");
}

// Buffers that contradict themselves are refused, not read past their ends.
TEST(ArrowColumn, RefusesOffsetsAndIndicesOutsideTheirArrays) {
    // Offset 5 runs past the 3-byte data and is followed by a smaller offset 3; each row touches
    // it, so both rows are refused.
    const std::int32_t offsets[] = {0, 5, 3};
    const Array texts("u", 2, {nullptr, offsets, "abc"});
    EXPECT_EQ(texts.column().cell(0).error(),
              "malformed Arrow data (u): offsets out of order or past the last offset");
    EXPECT_EQ(texts.column().cell(1).error(),
              "malformed Arrow data (u): offsets out of order or past the last offset");

    const std::int32_t dictionary_offsets[] = {0, 1, 2};
    Array dictionary("u", 2, {nullptr, dictionary_offsets, "xy"});
    // Index 1 selects "y" from the two-entry dictionary; index 2 equals the dictionary length and
    // is refused.
    const std::int8_t indices[] = {1, 2};
    Array categories("c", 2, {nullptr, indices});
    // Linking both the schema and the array dictionary makes the "c" index column read its values
    // from the text array.
    categories.schema.dictionary = &dictionary.schema;
    categories.array.dictionary = &dictionary.array;
    const auto column = categories.column();
    EXPECT_EQ(column.cell(0)->kind, Cell::Kind::Other);
    EXPECT_EQ(column.cell(0)->text, "y");
    EXPECT_EQ(column.cell(1).error(), "malformed Arrow data (u): value 2 outside an array of 2");
}

TEST(ArrowColumn, TimeOfDayBeyondTheNanosecondRangeShowsItsCount) {
    // Format "ttu" counts microseconds: 3'723'000'001 us is 3723.000001 s, i.e. 01:02:03.000001;
    // the int64 maximum cannot be scaled to nanoseconds, so the count is printed as it stands.
    const std::int64_t counts[] = {3'723'000'001, std::numeric_limits<std::int64_t>::max()};
    const Array times("ttu", 2, {nullptr, counts});
    EXPECT_EQ(times.column().cell(0)->text, "01:02:03.000001");
    EXPECT_EQ(times.column().cell(1)->text, "9223372036854775807");
}

}  // namespace arrow_column_test
