#pragma once

#include "model/UUID.h"

#include <memory>
#include <optional>
#include <string>

namespace penvarro::preview {

// What one load of an HTML preview is made with: the previewed file's id, its reload token,
// the window's preview reload token and the editor's text of the file (none without a document).
struct HTMLPreviewLoadInputs {
    std::string fileID;
    model::UUID fileReloadToken;
    model::UUID previewReloadToken;
    std::shared_ptr<const std::string> mainDocumentContent;
};

// The bookkeeping of one preview between its loads: whether an update asks for a new load, the
// scroll offset carried across a reload of the same file, and the toolbar inset the page was
// given. Everything that reaches the page's scripts from here is a number this class formatted.
// GTK-free; main thread only.
class HTMLPreviewLoadDecision {
public:
    // Differences of the inset up to this much are not sent to the page.
    static constexpr double insetTolerance = 0.5;

    // Whether an active preview showing `inputs` must load: true unless the latest issued load
    // was made for the same file with the same two tokens and the same text (both none, or
    // equal texts).
    bool needsLoad(const HTMLPreviewLoadInputs& inputs) const;
    // A load with `inputs` was issued.
    void recordIssuedLoad(const HTMLPreviewLoadInputs& inputs);

    // --- Scroll keeping ---
    // A load of `fileID` starts: true when the page shown is of the same file, so its offset is
    // worth capturing; for another file the kept offset goes back to 0 (it opens at the top).
    bool beginLoad(const std::string& fileID);
    // The page answered the capture with `scrollY` (none: no number came back, the kept offset
    // stays). Negative and non-finite values count as 0.
    void captureScrollY(std::optional<double> scrollY);
    // The capture failed in the page: the offset is forgotten.
    void captureFailed() { lastScrollY_ = 0; }
    double lastScrollY() const { return lastScrollY_; }
    // The script that puts the page back at the kept offset after a load; none at the top.
    std::optional<std::string> restoreScript() const;

    // --- Toolbar inset ---
    // The script that hands `inset` to the page, when it moved by more than insetTolerance
    // since the last one sent (and is a finite, non-negative number); it is then the one in force.
    std::optional<std::string> insetScript(double inset);
    // A new page finished loading: it has no inset yet, so the one in force is sent again.
    std::optional<std::string> insetScriptForNewPage();
    double lastToolbarInset() const { return lastToolbarInset_; }

    // `value` in its shortest decimal form (std::to_chars); none when it is not finite.
    static std::optional<std::string> shortestDecimal(double value);
    // `value` as "%.2fpx"; none when it is not finite or negative.
    static std::optional<std::string> pixelLength(double value);

private:
    std::optional<HTMLPreviewLoadInputs> issued_;
    std::optional<std::string> shownFileID_;
    double lastScrollY_ = 0;
    double lastToolbarInset_ = -1;
};

} // namespace penvarro::preview
