/*
 * Keeps what one HTML preview must remember between loads and turns it into the scripts a fresh
 * page needs. needsLoad() compares new inputs with those that recordIssuedLoad() stored, so each
 * issued load has to be recorded or the next check asks for it again. beginLoad() settles whether
 * the kept scroll offset still applies, captureScrollY() replaces it and restoreScript() sends it
 * back.
 */
#include "preview/HTMLPreviewLoadDecision.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace penvarro::preview {

namespace {

// The pointer test saves comparing the characters of a shared text and makes two nulls equal; past
// it, a single null means the texts differ.
bool sameText(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

} // namespace

bool HTMLPreviewLoadDecision::needsLoad(const HTMLPreviewLoadInputs& inputs) const {
    if (!issued_) return true;
    return issued_->fileID != inputs.fileID || issued_->fileReloadToken != inputs.fileReloadToken ||
           issued_->previewReloadToken != inputs.previewReloadToken ||
           !sameText(issued_->mainDocumentContent, inputs.mainDocumentContent);
}

void HTMLPreviewLoadDecision::recordIssuedLoad(const HTMLPreviewLoadInputs& inputs) {
    issued_ = inputs;
}

bool HTMLPreviewLoadDecision::beginLoad(const std::string& fileID) {
    const bool same = shownFileID_ && *shownFileID_ == fileID;
    if (!same) lastScrollY_ = 0;
    shownFileID_ = fileID;
    return same;
}

void HTMLPreviewLoadDecision::captureScrollY(std::optional<double> scrollY) {
    if (!scrollY) return;
    lastScrollY_ = std::isfinite(*scrollY) && *scrollY > 0 ? *scrollY : 0;
}

std::optional<std::string> HTMLPreviewLoadDecision::restoreScript() const {
    if (!(lastScrollY_ > 0)) return std::nullopt;
    auto offset = shortestDecimal(lastScrollY_);
    if (!offset) return std::nullopt;
    return "window.scrollTo(0, " + *offset + ")";
}

std::optional<std::string> HTMLPreviewLoadDecision::insetScript(double inset) {
    auto length = pixelLength(inset);
    if (!length) return std::nullopt;
    // Measured from the inset last sent, so small steps add up: after 40, 40.3 is held back and
    // 40.6 goes out. The initial -1 lets a first inset of 0 through.
    if (!(std::fabs(lastToolbarInset_ - inset) > insetTolerance)) return std::nullopt;
    lastToolbarInset_ = inset;
    const std::string quoted = "'" + *length + "'";
    return "(() => { const v = " + quoted +
           "; document.documentElement.style.setProperty('--penvarro-html-preview-toolbar-inset', v);"
           " const s = document.getElementById('penvarro-html-preview-toolbar-spacer');"
           " if (s) { s.style.height = v; s.style.minHeight = v; } })();";
}

std::optional<std::string> HTMLPreviewLoadDecision::insetScriptForNewPage() {
    const double inForce = lastToolbarInset_;
    // With -1 stored, any valid inset differs by at least 1, so insetScript() sends it and stores
    // it again; left as it was, the difference would be 0 and the new page would get nothing.
    lastToolbarInset_ = -1;
    if (inForce < 0) return std::nullopt;
    return insetScript(inForce);
}

std::optional<std::string> HTMLPreviewLoadDecision::shortestDecimal(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    // to_chars ignores the locale, so the script gets a decimal point, and it writes no
    // terminating null: the string must end at `end`.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return std::nullopt;
    return std::string(buffer, end);
}

std::optional<std::string> HTMLPreviewLoadDecision::pixelLength(double value) {
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.2fpx", value);
    // snprintf returns the length it needed, so 64 or more means the text was cut; a value like
    // 1e300 yields none.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace penvarro::preview
