/*
 * Checks two decisions from tables of cases: which drawing policy a reported renderer string leads
 * to, and which window renderer, if any, that policy then asks for. Each row pairs an input with
 * its expected answer, and the input is streamed into the failure message so that a broken row can
 * be told from its neighbours. No display or main loop is involved.
 */
#include "platform/WebRenderingPolicy.h"

#include <gtest/gtest.h>

namespace webRenderingPolicyTests {

using penvarro::platform::chooseWebRendering;
using penvarro::platform::WebRenderingPolicy;
using penvarro::platform::windowRendererFor;

namespace {

struct RendererCase {
    // nullopt is no renderer string at all, a different input from an empty one; both expect the
    // engine's default.
    std::optional<std::string> renderer;
    WebRenderingPolicy policy;
};

TEST(WebRenderingPolicyTest, SoftwareRasterisersDrawWithoutAccelerationAndEverythingElseKeepsTheDefault) {
    const RendererCase cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", WebRenderingPolicy::NoHardwareAcceleration},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", WebRenderingPolicy::NoHardwareAcceleration},
        {"softpipe", WebRenderingPolicy::NoHardwareAcceleration},
        {"Gallium 0.4 on softpipe", WebRenderingPolicy::NoHardwareAcceleration},
        {"Mesa DRI Intel(R) ... on swrast", WebRenderingPolicy::NoHardwareAcceleration},
        {"Software Rasterizer", WebRenderingPolicy::NoHardwareAcceleration},
        {"Google SwiftShader", WebRenderingPolicy::NoHardwareAcceleration},
        {"LLVMPIPE", WebRenderingPolicy::NoHardwareAcceleration},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WebRenderingPolicy::EngineDefault},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         WebRenderingPolicy::EngineDefault},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", WebRenderingPolicy::EngineDefault},
        {"virgl (Intel(R) UHD Graphics)", WebRenderingPolicy::EngineDefault},
        {"", WebRenderingPolicy::EngineDefault},
        {std::nullopt, WebRenderingPolicy::EngineDefault},
    };
    for (const auto& c : cases) {
        const auto choice = chooseWebRendering(c.renderer);
        EXPECT_EQ(choice.policy, c.policy) << c.renderer.value_or("<none>");
        EXPECT_FALSE(choice.reason.empty());
        // The reason has to quote the string exactly as given, so "LLVMPIPE" must appear in
        // capitals. Absent and empty strings are left out because they hold nothing to look for.
        if (c.renderer && !c.renderer->empty()) {
            EXPECT_NE(choice.reason.find(*c.renderer), std::string::npos) << choice.reason;
        }
    }
}

TEST(WebRenderingPolicyTest, WindowsDrawWithCairoWherePagesDrawWithoutAccelerationUnlessARendererWasChosen) {
    struct Case {
        WebRenderingPolicy policy;
        const char* chosen;
        std::optional<std::string> renderer;
    };
    // An empty choice counts as unset: without acceleration, "" gives "cairo" just as a null
    // pointer does. A real choice gives nullopt, even when it is "cairo" itself.
    const Case cases[] = {
        {WebRenderingPolicy::NoHardwareAcceleration, nullptr, "cairo"},
        {WebRenderingPolicy::NoHardwareAcceleration, "", "cairo"},
        {WebRenderingPolicy::NoHardwareAcceleration, "ngl", std::nullopt},
        {WebRenderingPolicy::NoHardwareAcceleration, "cairo", std::nullopt},
        {WebRenderingPolicy::EngineDefault, nullptr, std::nullopt},
        {WebRenderingPolicy::EngineDefault, "gl", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowRendererFor(c.policy, c.chosen), c.renderer)
            << static_cast<int>(c.policy) << " " << (c.chosen ? c.chosen : "<unset>");
    }
}

} // namespace

} // namespace webRenderingPolicyTests
