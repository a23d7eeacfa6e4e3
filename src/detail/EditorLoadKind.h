#pragma once

#include "editor/EditorAppearance.h"

namespace penvarro::detail {

// Why the host loads a document into its editor, with the appearance of that load.
struct EditorLoadKind {
    enum class Case {
        initial,    // the first load after the page reports ready
        fileSwitch, // another file than the one loaded
        reload,     // the same file again
    };
    Case kind = Case::initial;
    editor::EditorAppearance appearance;

    static EditorLoadKind initial(editor::EditorAppearance a) { return {Case::initial, std::move(a)}; }
    static EditorLoadKind fileSwitch(editor::EditorAppearance a) { return {Case::fileSwitch, std::move(a)}; }
    static EditorLoadKind reload(editor::EditorAppearance a) { return {Case::reload, std::move(a)}; }

    friend bool operator==(const EditorLoadKind&, const EditorLoadKind&) = default;
};

} // namespace penvarro::detail
