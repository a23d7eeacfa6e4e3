/*
 * Turns a display's OpenGL renderer string into a web rendering policy with a reason for the log,
 * and that policy into a renderer name for the program's windows. The functions keep no state, so
 * the policy from chooseWebRendering can go straight into windowRendererFor. A missing or empty
 * string counts as unknown and leaves the engine's default in place.
 */
#include "platform/WebRenderingPolicy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace penvarro::platform {

namespace {

std::string lowercase(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

bool isSoftwareGLRenderer(std::string_view renderer) {
    static constexpr std::array<std::string_view, 6> softwareNames{
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "mesa offscreen",
    };
    // The names are searched for anywhere in the string, so "llvmpipe (LLVM 15.0.6, 256 bits)"
    // matches. Only the input is lowered here, so the table's entries must be lower case.
    const auto name = lowercase(renderer);
    return std::any_of(softwareNames.begin(), softwareNames.end(),
                       [&](std::string_view software) { return name.find(software) != std::string::npos; });
}

WebRenderingChoice chooseWebRendering(const std::optional<std::string>& renderer) {
    if (!renderer || renderer->empty()) {
        return {WebRenderingPolicy::EngineDefault,
                "The display's OpenGL renderer could not be read; web pages use the engine's default rendering"};
    }
    if (isSoftwareGLRenderer(*renderer)) {
        return {WebRenderingPolicy::NoHardwareAcceleration,
                "OpenGL renderer \"" + *renderer +
                    "\" draws on the processor; web pages draw without hardware acceleration"};
    }
    return {WebRenderingPolicy::EngineDefault,
            "OpenGL renderer \"" + *renderer + "\"; web pages use the engine's default rendering"};
}

std::optional<std::string> windowRendererFor(WebRenderingPolicy policy, const char* chosen) {
    if (chosen && *chosen) return std::nullopt;
    if (policy != WebRenderingPolicy::NoHardwareAcceleration) return std::nullopt;
    return "cairo";
}

} // namespace penvarro::platform
