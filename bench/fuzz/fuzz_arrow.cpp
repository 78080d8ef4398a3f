// The Arrow column reader over arrays built from the input: the bytes choose the type (leaf,
// dictionary, list, fixed-size list or structure), the lengths and offsets, and fill every
// buffer. Each buffer is its own allocation of the size a producer must provide for that
// length, so a read the buffers do not back is a sanitizer report; the offsets, view positions
// and dictionary indices inside them are left as the bytes say, which the reader must check.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input.hpp"
#include "schemas/arrow/arrow_column.hpp"

namespace {

// Leaf formats a node may take; build picks one with a byte modulo LEAF_COUNT, so each entry is
// reachable.
constexpr const char* LEAVES[] = {"n",   "b",    "c",      "C",       "s",   "S",   "i",   "I",   "l",
                                  "L",   "e",    "f",      "g",       "u",   "U",   "z",   "Z",   "vu",
                                  "vz",  "w:3",  "d:10,3", "d:38,-2", "tdD", "tdm", "tts", "ttm", "ttu",
                                  "ttn", "tDs",  "tDn",    "tss:",    "tsn:UTC"};
constexpr std::size_t LEAF_COUNT = std::size(LEAVES);

// Endless source of bytes over the input: next cycles through the text, so the input "ab" yields
// a, b, a, b and so on, and an empty input yields 0 every time.
class Bytes {
public:
    explicit Bytes(std::string_view text) : text_(text) {}
    std::uint8_t next() { return text_.empty() ? 0 : static_cast<std::uint8_t>(text_[position_++ % text_.size()]); }
    void fill(void* out, std::size_t size) {
        auto* p = static_cast<std::uint8_t*>(out);
        for (std::size_t k = 0; k < size; ++k) p[k] = next();
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// Owns one array and its schema together with everything they point at; schema and array hold raw
// pointers into storage, buffers, child_schemas, child_arrays and the children, so those vectors
// must not grow once build has wired the pointers.
struct Node {
    std::string format;
    ArrowSchema schema{};
    ArrowArray array{};
    std::vector<std::unique_ptr<char[]>> storage;
    // The array's buffer list, in order; an entry may be nullptr while storage still owns the
    // allocation.
    std::vector<const void*> buffers;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<ArrowSchema*> child_schemas;
    std::vector<ArrowArray*> child_arrays;
    std::unique_ptr<Node> dictionary;

    // Allocates exactly size bytes, so a reader going past them hits the sanitizer, fills them
    // from the input, and returns the block so the caller can patch it.
    void* add_buffer(Bytes& bytes, std::size_t size) {
        storage.push_back(std::make_unique<char[]>(size));
        bytes.fill(storage.back().get(), size);
        buffers.push_back(storage.back().get());
        return storage.back().get();
    }
};

// Bytes per value for fixed-width leaves; every format not named here gets 8.
std::size_t value_width(std::string_view f) {
    if (f == "c" || f == "C") return 1;
    if (f == "s" || f == "S" || f == "e") return 2;
    if (f == "i" || f == "I" || f == "f" || f == "tdD" || f == "tts" || f == "ttm") return 4;
    if (f == "w:3") return 3;
    if (f.starts_with("d:")) return 16;
    return 8;
}

// An offsets buffer of `slots` entries whose last entry, the extent of what they index, lies
// in [0, 256]; the other entries are whatever the bytes say.
template <typename Offset>
std::int64_t add_offsets(Node& node, Bytes& bytes, std::size_t slots) {
    // slots is offset + length + 1, so it is at least 1 and slots - 1 indexes the last entry.
    auto* offsets = static_cast<Offset*>(node.add_buffer(bytes, slots * sizeof(Offset)));
    Offset last;
    std::memcpy(&last, &offsets[slots - 1], sizeof(Offset));
    // Bounds the data buffer the caller sizes from this value; an int32 -1 widens to 2^64 - 1, and
    // because 2^64 ≡ 1 mod 257 it becomes 0.
    last = static_cast<Offset>(static_cast<std::uint64_t>(last) % 257);
    std::memcpy(&offsets[slots - 1], &last, sizeof(Offset));
    return last;
}

// Reads kind, length (0 to 8), offset (0 to 3) and the null flag first, then format-specific
// bytes; from depth 2 on every node is a leaf, which bounds the recursion.
std::unique_ptr<Node> build(Bytes& bytes, int depth) {
    auto node = std::make_unique<Node>();
    const std::uint8_t kind = bytes.next();
    const std::int64_t length = bytes.next() % 9;
    const std::int64_t offset = bytes.next() % 4;
    const bool with_nulls = bytes.next() & 1;
    // Logical positions the buffers must cover, offset included: offset 3 and length 8 give 11
    // slots and a 2-byte bitmap.
    const auto slots = static_cast<std::size_t>(offset + length);
    const std::size_t bitmap = (slots + 7) / 8;
    const int nested = depth < 2 ? kind % 6 : 0;  // 0: a leaf

    if (nested == 1) {
        // Dictionary indices are 1-byte or 4-byte values in this node's own value buffer, left
        // unbounded, while the dictionary's values come from the recursive build.
        node->format = bytes.next() & 1 ? "c" : "i";
        node->dictionary = build(bytes, depth + 1);
    } else if (nested == 2 || nested == 3) {
        node->format = nested == 2 ? "+l" : "+L";
    } else if (nested == 4) {
        node->format = "+w:2";
    } else if (nested == 5) {
        node->format = "+s";
    } else {
        node->format = LEAVES[bytes.next() % LEAF_COUNT];
    }
    const std::string_view f = node->format;

    if (f != "n") {
        node->add_buffer(bytes, bitmap);
        // The pointer is cleared but the allocation is kept, so the buffer count stays the same
        // and null_count is 0.
        if (!with_nulls) node->buffers.back() = nullptr;
    }
    if (f == "b") {
        node->add_buffer(bytes, bitmap);
    } else if (f == "u" || f == "z") {
        // Offsets cover slots + 1 entries, and the data buffer gets exactly as many bytes as the
        // last offset says.
        node->add_buffer(bytes, static_cast<std::size_t>(add_offsets<std::int32_t>(*node, bytes, slots + 1)));
    } else if (f == "U" || f == "Z") {
        node->add_buffer(bytes, static_cast<std::size_t>(add_offsets<std::int64_t>(*node, bytes, slots + 1)));
    } else if (f == "vu" || f == "vz") {
        // Views take 16 bytes per slot, followed by 0 to 2 data buffers of 0 to 63 bytes and an
        // int64 buffer holding their sizes, which is a zero-byte allocation when there are none.
        node->add_buffer(bytes, slots * 16);
        const std::size_t count = bytes.next() % 3;
        std::vector<std::int64_t> sizes;
        for (std::size_t k = 0; k < count; ++k) {
            sizes.push_back(bytes.next() % 64);
            node->add_buffer(bytes, static_cast<std::size_t>(sizes.back()));
        }
        auto* size_buffer = node->add_buffer(bytes, sizes.size() * sizeof(std::int64_t));
        if (!sizes.empty()) std::memcpy(size_buffer, sizes.data(), sizes.size() * sizeof(std::int64_t));
    } else if (f == "+l") {
        add_offsets<std::int32_t>(*node, bytes, slots + 1);
    } else if (f == "+L") {
        add_offsets<std::int64_t>(*node, bytes, slots + 1);
    } else if (f != "n" && f != "+w:2" && f != "+s") {
        node->add_buffer(bytes, slots * value_width(f));
    }

    // A structure gets 1 to 3 children, each list form gets 1, and leaves and dictionary-coded
    // nodes get none.
    const std::size_t child_count = f == "+s" ? 1 + bytes.next() % 3 : f.starts_with("+") ? 1 : 0;
    for (std::size_t k = 0; k < child_count; ++k) {
        node->children.push_back(build(bytes, depth + 1));
        node->child_schemas.push_back(&node->children.back()->schema);
        node->child_arrays.push_back(&node->children.back()->array);
    }

    node->schema.format = node->format.c_str();
    node->schema.name = "field";
    node->schema.n_children = static_cast<std::int64_t>(child_count);
    node->schema.children = node->child_schemas.data();
    node->schema.dictionary = node->dictionary ? &node->dictionary->schema : nullptr;
    node->array.length = length;
    // A null count of -1 marks the count as not computed, so the reader has to work it out from
    // the bitmap.
    node->array.null_count = with_nulls ? -1 : 0;
    node->array.offset = offset;
    node->array.n_buffers = static_cast<std::int64_t>(node->buffers.size());
    node->array.buffers = node->buffers.data();
    node->array.n_children = static_cast<std::int64_t>(child_count);
    node->array.children = node->child_arrays.data();
    node->array.dictionary = node->dictionary ? &node->dictionary->array : nullptr;
    return node;
}

}  // namespace

TARVELO_FUZZ_TARGET(text) {
    using tarvelo::schemas::arrow::ArrowColumn;
    Bytes bytes(text);
    const auto root = build(bytes, 0);
    const std::int64_t height = root->array.length;
    const ArrowColumn column(&root->schema, {{&root->array, 0, 0}}, height);
    // Rows -1 and height lie one outside each end, so each call there is a probe the reader must
    // reject.
    for (std::int64_t row = -1; row <= height; ++row) (void)column.cell(row);
}
