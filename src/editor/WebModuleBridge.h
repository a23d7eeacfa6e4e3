#pragma once

#include "editor/WebModuleScript.h"
#include "platform/Result.h"

#include <glib-object.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace penvarro::editor {

// An error of a page call as WebKit reported it (the script threw, its promise was rejected,
// the module function is missing, or the script could not run).
struct WebBridgeError {
    std::string domain;
    int code = 0;
    std::string message;

    friend bool operator==(const WebBridgeError&, const WebBridgeError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const WebBridgeError& e) { return os << e.message; }
};

// The program-to-page half of the editor bridge. Every call runs one fixed script in the page's
// own script world (webModules.core / .diff / .search) with its values as named arguments, waits
// for the answer and decodes it. Holds its web view weakly and keeps no other state, so it
// needs no resetting when a pooled editor is reused. Main thread only.
//
// Each operation ends by calling its completion exactly once, on the main thread, never inside
// the call that started it. With the web view gone, a call logs "WebView deallocated,
// skipping: …" and completes with the decoder's default (not a failure).
class WebModuleBridge {
public:
    using Answer = WebModuleScript::Answer;
    template <class T>
    using Outcome = platform::Result<T, WebBridgeError>;
    template <class T>
    using Completion = std::function<void(Outcome<T>)>;
    using Done = Completion<bool>; // for operations whose answer is dropped, the value is true

    explicit WebModuleBridge(WebKitWebView* webView);
    ~WebModuleBridge();
    WebModuleBridge(const WebModuleBridge&) = delete;
    WebModuleBridge& operator=(const WebModuleBridge&) = delete;

    // The web view, or null once it is gone. Returns a new reference (unref it).
    WebKitWebView* webView() const;

    // The shared runner: a script text and an argument record whose keys are the script's
    // local names. Gives the page's answer (absent when the script returned nothing).
    void runModuleScript(const std::string& script, const nlohmann::json& arguments, Completion<Answer> done) const;
    // The same for a prepared call.
    void run(const WebModuleScript& call, Completion<Answer> done) const;

    // webModules.core
    void beginContentLoad(std::int64_t version, Done done) const;
    void commitContentLoad(std::string_view text, const std::string& filename, std::int64_t version,
                           const EditorAppearanceValues& appearance, std::int64_t remaining, EditorCommitFlags flags,
                           Completion<bool> done) const;
    void appendContentPart(std::string_view part, std::int64_t version, std::int64_t remaining,
                           Completion<bool> done) const;
    void getEditorText(Completion<std::string> done) const;
    // See WebModuleScript::undo for `fileStepTime`.
    void undo(bool fallbackToFileUndo, std::int64_t fileStepTime, Completion<bool> done) const;
    void redo(bool fallbackToFileUndo, std::int64_t fileStepTime, Completion<bool> done) const;
    void getSelectionRange(Completion<EditorSelectionRange> done) const;
    void getSelectedHTML(Completion<std::string> done) const;
    void setReadOnly(bool readOnly, Done done) const;
    void focusEditor(Done done = {}) const;
    void selectAllContent(Done done = {}) const;
    void setNativeScrollPosition(double scrollTop, Done done = {}) const;
    void setSoftWrap(bool enabled, Done done = {}) const;
    void setSourceMode(bool enabled, Done done = {}) const;
    void setBaseline(const std::string& text, Done done = {}) const;
    void insertText(const std::string& text, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    Done done = {}) const;
    void posAtCoords(double x, double y, Completion<std::optional<std::int64_t>> done) const;
    void updateWikilinkFiles(const std::vector<WikilinkFileRecord>& files, Done done = {}) const;
    void reloadImages(Done done = {}) const;
    void scrollToHeading(const std::string& slug, Done done = {}) const;
    void applyAppearance(const EditorAppearanceValues& appearance, Done done = {}) const;
    // webModules.diff
    void enterDiffMode(const std::string& originalText, const std::optional<std::string>& filename, DiffModeType mode,
                       DiffSource source, Done done) const;
    void exitDiffMode(Done done) const;
    void updateOriginalText(const std::string& originalText, Done done = {}) const;
    void setUseCompareWorker(bool enabled, Done done = {}) const;
    // webModules.search
    void setSearchState(bool enabled, Done done = {}) const;
    void updateSearchQuery(const std::string& search, bool caseSensitive, bool regexp, bool wholeWord,
                           const std::optional<std::string>& replace, std::int64_t generation, Done done = {}) const;
    void findNext(Completion<bool> done = {}) const;
    void findPrevious(Completion<bool> done = {}) const;
    void replaceNext(Done done = {}) const;
    void replaceAll(Done done = {}) const;

private:
    template <class T, class Decode>
    void runDecoded(const WebModuleScript& call, Completion<T> done, Decode decode) const;
    void runDropped(const WebModuleScript& call, Done done) const;

    mutable GWeakRef webView_;
};

} // namespace penvarro::editor
