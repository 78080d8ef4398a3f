/*
 * Wraps each libFuzzer input buffer in a std::string_view and passes it to the body written after
 * a TARVELO_FUZZ_TARGET use.
 */
#pragma once
// The fuzzer's bytes as text for the readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

// The macro ends with fuzz_one's open signature, so the braces after each use become its body; the
// view borrows libFuzzer's buffer, which lasts only for that call.
#define TARVELO_FUZZ_TARGET(text)                                                              \
    static void fuzz_one(std::string_view text);                                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {        \
        fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));                 \
        return 0;                                                                              \
    }                                                                                          \
    static void fuzz_one(std::string_view text)
