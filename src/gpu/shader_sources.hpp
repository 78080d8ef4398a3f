#pragma once
// The WGSL sources of the GPU kernels, embedded in the library at build time from
// src/gpu/shaders/*.wgsl, and the rules that assemble a pipeline's text from them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo::gpu {

struct ShaderSource {
    std::string_view name;
    std::string_view text;
};

// The sixteen entries in table order (the order is part of the fingerprint).
// Entries 9 to 11 are version tags of texts assembled elsewhere.
[[nodiscard]] const std::array<ShaderSource, 16>& shader_sources();
[[nodiscard]] std::string_view shader_source(std::string_view name);

// 64-bit FNV-1a over every entry's name, 0xFF, text, 0xFF, in table order.
[[nodiscard]] std::uint64_t shader_source_fingerprint();
[[nodiscard]] std::string fingerprint_text(std::uint64_t fingerprint);

// The double-single library placed in front of the kernels that use it, with the
// exact-product transform the device supports: the fused multiply-add form, or the
// split form for devices whose fma is not fused (no error term survives it).
[[nodiscard]] std::string ds_prefix(bool fused_product);

// ds_prefix, "\n", then the kernel text.
[[nodiscard]] std::string ds_kernel_source(std::string_view kernel, bool fused_product);

}  // namespace tarvelo::gpu
