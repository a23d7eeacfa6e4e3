/*
 * Settles which appearance goes out with a document's text. One source is taken whole, never mixed
 * field by field, and the separate fields repeat values of that same `appearance`, so the two
 * agree.
 */
#include "detail/EditorContentLoadCommitPlan.h"

namespace penvarro::detail {

EditorContentLoadCommitPlan EditorContentLoadCommitPlan::make(const editor::EditorAppearance& loadAppearance,
                                                              const std::optional<editor::EditorAppearance>& applied) {
    const editor::EditorAppearance& a = applied ? *applied : loadAppearance;
    EditorContentLoadCommitPlan plan;
    plan.appearance = a;
    plan.isDark = a.isDark;
    plan.mdTheme = a.mdTheme;
    plan.codeTheme = a.codeTheme;
    plan.editorFont = a.editorFont;
    plan.codeFont = a.codeFont;
    plan.fontSize = a.fontSize;
    plan.fullWidth = a.fullWidth;
    return plan;
}

} // namespace penvarro::detail
