/*
 * Models a preview's load state as a variant, so a failure message exists only while the state is
 * Failed.
 */
#pragma once

#include <string>
#include <variant>

namespace penvarro::model {

// The load state of a window's HTML preview.
struct HTMLPreviewPhase {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };

    // Idle must stay the first alternative: a default-constructed phase starts in it.
    std::variant<Idle, Loading, Failed> state;

    static HTMLPreviewPhase idle() { return {Idle{}}; }
    static HTMLPreviewPhase loading() { return {Loading{}}; }
    static HTMLPreviewPhase failed(std::string message) { return {Failed{std::move(message)}}; }

    // The message the preview reports when its web process stops.
    static constexpr const char* processStoppedMessage = "The HTML preview process stopped.";

    bool isIdle() const { return std::holds_alternative<Idle>(state); }
    bool isLoading() const { return std::holds_alternative<Loading>(state); }
    // Null unless failed. The pointer refers to the string inside `state`, so it dangles once the
    // phase is destroyed or given another state; copy the text to keep it.
    const std::string* failureMessage() const {
        auto failed = std::get_if<Failed>(&state);
        return failed ? &failed->message : nullptr;
    }

    bool operator==(const HTMLPreviewPhase&) const = default;
};

} // namespace penvarro::model
