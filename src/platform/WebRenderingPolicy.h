#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace penvarro::platform {

// How the program's web pages are drawn on this display.
enum class WebRenderingPolicy {
    // The engine's own choice (composited with the GPU where it can).
    EngineDefault,
    // Never composited with OpenGL: on a display whose OpenGL is drawn by the processor, the
    // engine's plain path draws and types faster and keeps far less memory.
    NoHardwareAcceleration,
};

struct WebRenderingChoice {
    WebRenderingPolicy policy = WebRenderingPolicy::EngineDefault;
    // One line for the log saying what was chosen and why.
    std::string reason;
};

// True when an OpenGL renderer string names a rasteriser that runs on the processor (Mesa's
// llvmpipe, softpipe and swrast, SwiftShader and the like). Case does not matter.
bool isSoftwareGLRenderer(std::string_view renderer);

// The policy for a display whose OpenGL renderer is `renderer`; without one (no OpenGL could be
// made, or it could not be read) the engine's default.
WebRenderingChoice chooseWebRendering(const std::optional<std::string>& renderer);

} // namespace penvarro::platform
