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

// The renderer (GTK's name) the program's windows draw with under `policy`: "cairo" where pages
// draw without hardware acceleration, since the window then shows each frame a page drew in
// memory as it is, where GTK's OpenGL renderer would draw the whole window again through the
// processor's OpenGL at about twice the cost for every typed key. Nothing (GTK's own choice)
// elsewhere, or when the person named a renderer (`chosen`, GSK_RENDERER, set and not empty).
std::optional<std::string> windowRendererFor(WebRenderingPolicy policy, const char* chosen);

} // namespace penvarro::platform
