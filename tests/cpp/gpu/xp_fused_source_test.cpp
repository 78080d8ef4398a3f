// The assembly of the fused XP kernel's source: marked spans removed from the model
// text, then the double-single library, the model and the kernel in that order.
#include <gtest/gtest.h>

#include "gpu/shader_sources.hpp"
#include "gpu/xp_fused_gpu.hpp"

namespace tarvelo::gpu {
namespace {

TEST(XpFusedSource, StripRemovesMarkedSpans) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"a\nb\n", "a\nb\n"},
        {"a\n// @@FUSED_STRIP_BEGIN@@\nx\n// @@FUSED_STRIP_END@@\nb\n", "a\n\nb\n"},
        {"// @@FUSED_STRIP_BEGIN@@x// @@FUSED_STRIP_END@@a// @@FUSED_STRIP_BEGIN@@y// @@FUSED_STRIP_END@@b", "ab"},
        {"a\n// @@FUSED_STRIP_BEGIN@@\nx\n", "a\n"},
        // The marker words without the comment lead-in are not a marker.
        {"a @@FUSED_STRIP_BEGIN@@ b", "a @@FUSED_STRIP_BEGIN@@ b"},
        {"a // @@FUSED_STRIP_END@@ b", "a // @@FUSED_STRIP_END@@ b"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_fused_sections(c.text), c.stripped) << c.text;
}

TEST(XpFusedSource, KernelFollowsLibraryAndModel) {
    const std::string text = GPUXPFused::fused_shader_source();
    const auto library = text.find("fn ds_add(");
    const auto model = text.find("fn xp_derivs(");
    const auto kernel = text.find("fn xp_fused(");
    ASSERT_NE(library, std::string::npos);
    ASSERT_NE(model, std::string::npos);
    ASSERT_NE(kernel, std::string::npos);
    EXPECT_LT(library, model);
    EXPECT_LT(model, kernel);
    EXPECT_FALSE(shader_source("xp_mode1.wgsl").empty());
    EXPECT_FALSE(shader_source("xp_fused.wgsl").empty());
}

}  // namespace
}  // namespace tarvelo::gpu
