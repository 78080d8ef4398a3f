/*
 * Keeps a fixed table of sixteen named shader texts, looks texts up by name, hashes the whole
 * table into one 64-bit fingerprint, and builds the double-single prefix placed in front of
 * kernels. The two conjunction screens are composed on first use, each as the shared Hermite text
 * followed by its own kernel; the other entries view embedded strings or short literal tags.
 * Because the composed texts are function-local statics, the views the table hands out stay valid
 * after every call returns.
 */
#include "gpu/shader_sources.hpp"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace tarvelo::gpu {
namespace embedded {
extern const std::string_view association;
extern const std::string_view conjunction_screen;
extern const std::string_view conjunction_screen_vs_one;
extern const std::string_view ds_diag;
extern const std::string_view ds_math;
extern const std::string_view force_model;
extern const std::string_view frame_transform;
extern const std::string_view gj8;
extern const std::string_view nrlmsise;
extern const std::string_view screen_hermite;
extern const std::string_view sgp4_deepspace_ds;
extern const std::string_view sgp4_nearearth_ds;
extern const std::string_view xp_fused;
extern const std::string_view xp_mode1;
}  // namespace embedded

namespace {
// The two screens keep only their bindings and entry points apart; the record,
// the Hermite and the refinement live once in screen_hermite.wgsl, so the table
// (and thereby the fingerprint) carries each screen's whole compiled text.
std::string screen_text(std::string_view kernel) {
    std::string text(embedded::screen_hermite);
    // The newline keeps the last line of the shared text from running into the first line of the
    // kernel, for example a trailing line comment swallowing a declaration.
    text += "\n";
    text += kernel;
    return text;
}
}  // namespace

const std::array<ShaderSource, 16>& shader_sources() {
    // Function-local statics are built once, thread-safely, on the first call and live until exit,
    // which is why the table below can hold string_views into them.
    static const std::string all_pairs = screen_text(embedded::conjunction_screen);
    static const std::string vs_one = screen_text(embedded::conjunction_screen_vs_one);
    static const std::array<ShaderSource, 16> table{{
        {"association.wgsl", embedded::association},
        {"conjunction_screen.wgsl", all_pairs},
        {"conjunction_screen_vs_one.wgsl", vs_one},
        {"ds_diag.wgsl", embedded::ds_diag},
        {"ds_math.wgsl", embedded::ds_math},
        {"force_model.wgsl", embedded::force_model},
        {"frame_transform.wgsl", embedded::frame_transform},
        {"gj8.wgsl", embedded::gj8},
        {"nrlmsise.wgsl", embedded::nrlmsise},
        {"nrlmsise_fast_source", "mixed_precision_f32_density_v1"},
        {"nrlmsise_density_table_shader", "gpu_density_table_v2_f64"},
        {"sample_output_shader", "sample_output_v1"},
        {"sgp4_deepspace_ds.wgsl", embedded::sgp4_deepspace_ds},
        {"sgp4_nearearth_ds.wgsl", embedded::sgp4_nearearth_ds},
        {"xp_mode1.wgsl", embedded::xp_mode1},
        {"xp_fused.wgsl", embedded::xp_fused},
    }};
    return table;
}

std::string_view shader_source(std::string_view name) {
    for (const auto& entry : shader_sources()) {
        // A linear scan over sixteen entries that returns the first entry whose name matches
        // exactly.
        if (entry.name == name) return entry.text;
    }
    // An unknown name throws rather than returning an empty text, so a misspelt name fails loudly
    // instead of compiling an empty shader.
    throw std::invalid_argument(fmt::format("no shader source named {}", name));
}

std::uint64_t shader_source_fingerprint() {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto feed = [&](std::string_view bytes) {
        for (const char c : bytes) {
            // The cast to unsigned char stops bytes above 0x7F from being sign-extended into the
            // upper bits before the XOR.
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
    };
    for (const auto& entry : shader_sources()) {
        feed(entry.name);
        // The 0xFF separator keeps the boundaries between fields in the hash, so name "ab" with
        // text "c" and name "a" with text "bc" feed different byte streams.
        feed("\xff");
        feed(entry.text);
        feed("\xff");
    }
    return hash;
}

// Always sixteen zero-padded lowercase hex digits, for example 0x1f gives "000000000000001f".
std::string fingerprint_text(std::uint64_t fingerprint) { return fmt::format("{:016x}", fingerprint); }

std::string ds_prefix(bool fused_product) {
    std::string text(shader_source("ds_math.wgsl"));
    // Kernels call only two_prod, and this appended line forwards it to the form chosen for the
    // device.
    text += fused_product ? "\nfn two_prod(a: f32, b: f32) -> ds { return two_prod_fma(a, b); }\n"
                          : "\nfn two_prod(a: f32, b: f32) -> ds { return two_prod_split(a, b); }\n";
    return text;
}

std::string ds_kernel_source(std::string_view kernel, bool fused_product) {
    std::string text = ds_prefix(fused_product);
    text += "\n";
    text += kernel;
    return text;
}

}  // namespace tarvelo::gpu
