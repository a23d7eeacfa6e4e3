/*
 * Surrounds a real EditorWebViewHost with recording objects and gives tests a fixture to drive it.
 * What the host asks for lands in public vectors and counters, and public fields decide what it
 * gets back. In the other direction tests play the page through emit, reportText and becomeReady,
 * or call the scroll callback the host installed. EditorHostFixture owns one of each object and
 * passes them in through services() and `inputs`; make() has to come before update(), and
 * settleUntil() turns the main loop for work that awaits.
 */
#pragma once

// Scripted stand-ins for what surrounds the editor view host in the program: an editor whose
// page answers as the test says, a container and a window that record what the host asks of
// them, and the View menu's commands.

#include "detail/EditorHostPorts.h"
#include "EditorWebViewHostTestAccess.h"
#include "detail/EditorWebViewHost.h"
#include "documents/DocumentEditPort.h"
#include "model/EditorContentChange.h"
#include "git/DiffService.h"
#include "git/FileGitState.h"
#include "git/GitDiffDataProviding.h"
#include "platform/Async.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace penvarro::test::host {

using detail::EditorHostContainer;
using detail::EditorHostEditor;
using detail::EditorHostListener;
using detail::EditorHostWindow;
using detail::EditorWebViewHost;

// A document as the host sees it: its text, and every change the host hands it (the whole text
// after each, with the item's id).
class RecordingDocument : public documents::DocumentEditPort {
public:
    // Keeps references, so a test that changes its string changes what the host reads next. Both
    // objects must outlive the document.
    RecordingDocument(std::string& text, std::vector<std::string>& changes) : text_(text), changes_(changes) {}
    std::vector<std::string> fileIDs;
    // Change sets the host handed on (a whole text counts none).
    int changeSets = 0;
    // When set, a change becomes the document's text, as in a window.
    bool takesChanges = false;

    std::shared_ptr<const std::string> contentForEditor() override {
        // A fresh copy each time: text the host is holding for a load does not change when the
        // test or a later edit changes the document.
        return std::make_shared<const std::string>(text_);
    }
    void contentDidChange(const std::string& fileID, const model::EditorContentChange& change) override {
        // The pointer is null for a whole-text change. An empty change set is still a set and
        // counts.
        if (change.changes) ++changeSets;
        // Goes on to the other overload, so either kind of change adds one entry holding the full
        // text.
        contentDidChange(fileID, change.text.toUtf8());
    }
    void contentDidChange(const std::string& fileID, std::string text) override {
        fileIDs.push_back(fileID);
        // Copied before the move below, which leaves `text` unusable.
        if (takesChanges) text_ = text;
        changes_.push_back(std::move(text));
    }

private:
    std::string& text_;
    std::vector<std::string>& changes_;
};

// A pane as the host sees it: what it was told, recorded.
class RecordingPane : public detail::EditorHostPane {
public:
    std::vector<FailureReason> failures;
    int recoveries = 0;
    std::function<void()> reloadAction;
    // A new action replaces the one before it, so this count is what shows how often one was
    // handed over.
    int reloadActionsHandedOver = 0;
    std::vector<double> offsets;
    int editorsAcquired = 0;

    void editorAcquired(detail::EditorHostEditor&) override { ++editorsAcquired; }
    void editorFailed(FailureReason reason) override { failures.push_back(reason); }
    void editorRecovered() override { ++recoveries; }
    void reloadActionAvailable(std::function<void()> action) override {
        reloadAction = std::move(action);
        ++reloadActionsHandedOver;
    }
    void scrollPositionChanged(double offset) override { offsets.push_back(offset); }
};

// What the diff service asked of the editor.
class RecordingDiffEditing : public git::DiffEditing {
public:
    std::vector<std::string> calls;
    // Follows the enter and exit calls, so the diff service gets back the mode it set; a test may
    // also set it beforehand.
    std::optional<editor::DiffModeType> mode;

    std::optional<editor::DiffModeType> diffModeType() const override { return mode; }
    bool hasBridge() const override { return true; }
    void enterDiffMode(const std::string& text, const std::string&, editor::DiffModeType m) override {
        calls.push_back("enterDiffMode:" + text);
        mode = m;
    }
    void exitDiffMode() override {
        calls.push_back("exitDiffMode");
        mode.reset();
    }
    // Recorded under its own name, so a test can tell whether the mode was entered through the
    // bridge or directly. Strings come by value because a coroutine must own what it uses after
    // its caller has gone on.
    platform::Task<void> bridgeEnterDiffMode(std::string text, std::string, editor::DiffModeType m) override {
        calls.push_back("bridgeEnterDiffMode:" + text);
        mode = m;
        co_return;
    }
    platform::Task<void> updateOriginalText(std::string text) override {
        calls.push_back("updateOriginalText:" + text);
        co_return;
    }
    platform::Task<void> setBaseline(std::string text) override {
        calls.push_back("setBaseline:" + text);
        co_return;
    }
};

// The editor's side of the port, kept as plain state. ready falls when a page load or reload is
// asked for and rises in becomeReady; an accepted commit moves the page copy and the epoch. Tests
// may set any of these fields between calls.
class ScriptedEditor : public EditorHostEditor {
public:
    // True stands for an editor whose page is already up when the host acquires it; a test of the
    // waiting path clears this before make().
    bool ready = true;
    bool chainContinuous = true;
    std::int64_t epoch = 1;
    // Set by setSyncedContent alone and untouched by commits, so a value here proves that a resync
    // ran.
    std::optional<std::string> syncedContent;
    std::vector<std::uint64_t> begins;
    // Recorded when the commit is asked for, so refused and throwing commits are listed as well.
    struct Commit {
        std::string text;
        std::string filename;
        std::uint64_t version;
        editor::EditorAppearance appearance;
    };
    std::vector<Commit> commits;
    // Answers of successive commits: true, false, or nullopt to throw.
    std::deque<std::optional<bool>> commitAnswers;
    // Runs while a commit is awaited (to change the host under it).
    std::function<void()> duringCommit;
    // Without a value, getEditorText throws in place of answering.
    std::optional<std::string> editorText = std::string("page text");
    std::function<void()> readyHandler;
    int pageLoads = 0;
    int reloads = 0;
    // Slots are emptied and not erased, so the index each subscription remembers stays right.
    std::vector<std::weak_ptr<EditorHostListener>> listeners;
    std::function<bool(const model::KeyEvent&)> keyHandler;
    std::vector<bool> readOnlyCalls;
    bool readOnly = false;
    std::optional<editor::DiffModeType> diffMode;
    std::vector<std::string> diffCalls;
    std::vector<editor::EditorAppearanceValues> appearanceCalls;
    std::vector<bool> sourceModeCalls;
    std::vector<std::string> headings;
    std::vector<std::string> baselines;
    bool failBaseline = false;
    // An empty value is a valid answer meaning no position; failPosition makes the call throw
    // instead.
    std::optional<std::int64_t> position = 42;
    bool failPosition = false;
    std::vector<std::optional<platform::FileURL>> imageDocuments;
    int imageCacheClears = 0;
    int resolversSet = 0;
    editor::EditorImageLoader::Resolver resolver;
    std::shared_ptr<RecordingDiffEditing> diff = std::make_shared<RecordingDiffEditing>();
    // The program's copy of the page text, as the real view keeps it: the last text committed
    // or synchronised.
    platform::Utf16Text pageCopy;

    // The page's text is now `text`: reports it as the page does, as the change set from the
    // copy (one replacement between the common start and end).
    void reportText(const std::string& text) {
        // Taken as a copy because the page copy is overwritten before the event goes out.
        const std::u16string before = pageCopy.substr(0, pageCopy.length());
        const std::u16string after = platform::Utf16Text::utf8ToUtf16(text);
        // Common start, counted in UTF-16 units. From "abcd" to "abXd" it is 2, the common end is
        // 1, and the change reads from 2 to 3 with the text "X".
        std::size_t prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
        std::size_t suffix = 0;
        // Bounded by what the prefix left over, so the two parts cannot overlap. From "aa" to
        // "aaa" the prefix is 2 and nothing is left of the old text, which gives an insertion of
        // "a" at 2.
        while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
            ++suffix;
        }
        std::vector<model::TextChange> changes;
        // Equal texts still send an event, with an empty change set.
        if (before != after) {
            // Both offsets count in the old text, while the replacement is cut from the new one
            // and handed over as UTF-8.
            changes.push_back({static_cast<std::int64_t>(prefix), static_cast<std::int64_t>(before.size() - suffix),
                               platform::Utf16Text(after.substr(prefix, after.size() - suffix - prefix)).toUtf8()});
        }
        // Read before the copy takes the new text, since the event carries the length the changes
        // apply to.
        const auto lengthBefore = pageCopy.length();
        pageCopy.assign(after);
        // The change set is a local passed by address, so a listener may read it during the call
        // and must not keep the pointer.
        emit([&](EditorHostListener& l) { l.onContentChanged({pageCopy, &changes, lengthBefore}); });
    }

    bool isEditorReady() const override { return ready; }
    bool isChainContinuous() const override { return chainContinuous; }
    std::int64_t currentEpoch() const override { return epoch; }
    void setSyncedContent(const std::string& text) override {
        syncedContent = text;
        pageCopy.assignUtf8(text);
    }
    void beginContentLoad(std::uint64_t version) override { begins.push_back(version); }
    platform::Task<bool> commitContentLoad(std::shared_ptr<const std::string> shared, std::string filename,
                                           std::uint64_t version, editor::EditorAppearance appearance) override {
        // Null counts as empty text. The copy is used again after the await, when the page copy is
        // updated.
        const std::string text = shared ? *shared : std::string();
        commits.push_back({text, filename, version, appearance});
        // Leaves a gap between the recorded commit and its answer, in which a test can see the
        // commit pending or another load can begin.
        co_await platform::yieldOnce();
        // The hook is cleared before it runs, so a commit that it sets off does not run it again.
        if (duringCommit) std::exchange(duringCommit, nullptr)();
        // With no answers queued, a commit is accepted.
        std::optional<bool> answer = true;
        if (!commitAnswers.empty()) {
            answer = commitAnswers.front();
            commitAnswers.pop_front();
        }
        // Like a refusal, a throw leaves the page copy and the epoch as they were.
        if (!answer) throw std::runtime_error("page call failed");
        if (*answer) {
            // As the real view does: a commit taken by the page starts the epoch of its version.
            pageCopy.assignUtf8(text);
            epoch = static_cast<std::int64_t>(version);
        }
        co_return *answer;
    }
    platform::Task<std::string> getEditorText() override {
        co_await platform::yieldOnce();
        if (!editorText) throw std::runtime_error("no answer");
        co_return *editorText;
    }
    void setReadyHandler(std::function<void()> handler) override { readyHandler = std::move(handler); }
    // Counted apart from reloadEditor, so a test can tell crash recovery from the pane's reload
    // action. Neither brings the page back by itself.
    void loadEditorPage() override {
        ++pageLoads;
        ready = false;
    }

    std::shared_ptr<void> subscribe(std::weak_ptr<EditorHostListener> listener) override {
        listeners.push_back(listener);
        std::size_t index = listeners.size() - 1;
        // A shared pointer runs its deleter even when it holds null, so dropping the last copy of
        // this token ends the subscription. The deleter uses the editor by plain pointer, so the
        // editor must outlive the token.
        return std::shared_ptr<void>(nullptr, [this, index](void*) { listeners[index].reset(); });
    }
    void setKeyEquivalentHandler(std::function<bool(const model::KeyEvent&)> handler) override {
        keyHandler = std::move(handler);
    }
    bool desiredReadOnly() const override { return readOnly; }
    void setReadOnly(bool flag) override {
        readOnly = flag;
        readOnlyCalls.push_back(flag);
    }
    std::optional<editor::DiffModeType> diffModeType() const override { return diffMode; }
    void enterDiffMode(const std::string& text, const std::string& filename, editor::DiffModeType mode,
                       editor::DiffSource source) override {
        // Reads as "enter:source:filename:text", which lets a test compare a whole call as one
        // string.
        diffCalls.push_back("enter:" + std::string(editor::rawValue(source)) + ":" + filename + ":" + text);
        diffMode = mode;
    }
    void exitDiffMode() override {
        diffCalls.push_back("exit");
        diffMode.reset();
    }
    void reloadEditor() override {
        ++reloads;
        ready = false;
    }
    // Every hold of the block scripts asked for, in order.
    std::vector<bool> blockScriptHolds;
    void holdBlockScripts(bool hold) override { blockScriptHolds.push_back(hold); }
    void applyAppearance(const editor::EditorAppearanceValues& values) override { appearanceCalls.push_back(values); }
    void setSourceMode(bool enabled) override { sourceModeCalls.push_back(enabled); }
    void scrollToHeading(const std::string& slug) override { headings.push_back(slug); }
    platform::Task<void> setBaseline(std::string text) override {
        // Recorded before the possible throw, so a refused baseline is seen too.
        baselines.push_back(text);
        co_await platform::yieldOnce();
        if (failBaseline) throw std::runtime_error("baseline refused");
    }
    platform::Task<std::optional<std::int64_t>> posAtCoords(double, double) override {
        co_await platform::yieldOnce();
        if (failPosition) throw std::runtime_error("no position");
        co_return position;
    }
    void setImageDocumentURL(std::optional<platform::FileURL> url) override { imageDocuments.push_back(url); }
    void clearImageCache() override { ++imageCacheClears; }
    void setImageResolver(editor::EditorImageLoader::Resolver r) override {
        ++resolversSet;
        resolver = std::move(r);
    }
    std::shared_ptr<git::DiffEditing> diffEditing() override { return diff; }

    // The page reports ready: the installed handler runs.
    void becomeReady() {
        // Set before the handler runs, because the host may ask isEditorReady from inside it.
        ready = true;
        if (readyHandler) {
            // Runs a copy, since the handler may install or clear the ready handler and would
            // otherwise destroy itself while running.
            auto handler = readyHandler;
            handler();
        }
    }
    // Tells every subscribed listener.
    template <class F>
    void emit(F f) {
        // Locking keeps a listener alive for the length of its call, and emptied slots are
        // skipped. The call must not subscribe anyone new, as that would grow the vector while it
        // is being walked.
        for (auto& weak : listeners) {
            if (auto listener = weak.lock()) f(*listener);
        }
    }
};

// The window's answers are the public fields, set by the test; calls that change something are
// counted or listed and have no effect on those answers.
class ScriptedWindow : public EditorHostWindow {
public:
    int toolbarRefreshes = 0;
    int sidebarFocuses = 0;
    std::vector<editor::EditorModeState> modeStates;
    std::optional<editor::EditorRenderMode> renderMode = editor::EditorRenderMode::markdown;
    std::optional<model::FileItem> file;

    void refreshToolbar() override { ++toolbarRefreshes; }
    void focusSidebar() override { ++sidebarFocuses; }
    bool closeFindBar() override { return false; }
    void setEditorModeState(editor::EditorModeState state) override { modeStates.push_back(state); }
    std::optional<editor::EditorRenderMode> currentEditorRenderMode() const override { return renderMode; }
    std::optional<model::FileItem> currentFile() const override { return file; }
};

class ScriptedContainer : public EditorHostContainer {
public:
    bool codeMode = false;
    // One list for all the calls, so a test can compare the order of different ones. Arguments
    // follow the name after a colon.
    std::vector<std::string> calls; // in order
    editor::DiffIndicatorMarkers markers{nlohmann::json::object()};
    std::function<void(double)> onScroll;
    bool dragActive = false;
    struct Header {
        Gtk::Widget* view;
        std::optional<double> maxWidth;
        double height;
    };
    std::vector<Header> headers;
    std::shared_ptr<ScriptedWindow> window;

    // Compares whole entries: "markers:3" is not counted under "markers".
    int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }

    bool isCodeMode() const override { return codeMode; }
    // Changes the answer of isCodeMode and records the switch, whereas a test that assigns
    // codeMode directly leaves no entry.
    void setIsCodeMode(bool flag) override {
        codeMode = flag;
        calls.push_back(flag ? "codeMode:on" : "codeMode:off");
    }
    void updateScrollWheelForwarding() override { calls.push_back("updateScrollWheelForwarding"); }
    void setNeedsLayout() override { calls.push_back("setNeedsLayout"); }
    void layoutNow() override { calls.push_back("layoutNow"); }
    void updateDiffIndicatorBar() override { calls.push_back("updateDiffIndicatorBar"); }
    void setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& m) override {
        markers = m;
        calls.push_back("markers:" + std::to_string(m.size()));
    }
    void scrollToTop() override { calls.push_back("scrollToTop"); }
    void layoutDocument(bool sync) override { calls.push_back(sync ? "layoutDocument:sync" : "layoutDocument"); }
    void setDocumentHeader(Gtk::Widget* view, std::optional<double> maxWidth, double height) override {
        headers.push_back({view, maxWidth, height});
    }
    // Holds one callback at a time. An empty one means the host has unhooked itself.
    void setOnScrollPositionChanged(std::function<void(double)> callback) override { onScroll = std::move(callback); }
    // Fractions are cut off in the entry, so 120.7 becomes "height:120". The same goes for the
    // offsets and ranges below.
    void handleContentHeightChanged(double h) override { calls.push_back("height:" + std::to_string(int(h))); }
    void handleWebScrollPositionChanged(double t) override { calls.push_back("webScroll:" + std::to_string(int(t))); }
    void scrollToContentOffset(double o) override { calls.push_back("scrollTo:" + std::to_string(int(o))); }
    void revealContentRange(double t, double b) override {
        calls.push_back("reveal:" + std::to_string(int(t)) + "-" + std::to_string(int(b)));
    }
    bool dragAutoScrollActive() const override { return dragActive; }
    // The flag changes here alone; starting and stopping the scroll are just recorded and leave it
    // as it is.
    void setDragAutoScrollActive(bool active) override { dragActive = active; }
    void startDragAutoScroll() override { calls.push_back("startDragAutoScroll"); }
    void stopDragAutoScroll() override { calls.push_back("stopDragAutoScroll"); }
    std::shared_ptr<EditorHostWindow> windowController() const override { return window; }
};

class RecordingCommands : public detail::ViewCommands {
public:
    std::vector<std::string> calls;
    void toggleReadingMode() override { calls.push_back("toggleReadingMode"); }
    void toggleFullWidth() override { calls.push_back("toggleFullWidth"); }
    void toggleSoftWrap() override { calls.push_back("toggleSoftWrap"); }
    void increaseFontSize() override { calls.push_back("increaseFontSize"); }
    void decreaseFontSize() override { calls.push_back("decreaseFontSize"); }
    void resetFontSize() override { calls.push_back("resetFontSize"); }
    void refreshAllWindows() override { calls.push_back("refreshAllWindows"); }
};

class RecordingImageActions : public detail::EditorImageActions {
public:
    int pastes = 0;
    std::vector<std::string> menus;
    struct Drop {
        std::optional<std::int64_t> position;
        std::vector<platform::FileURL> files;
        platform::FileURL document;
        std::vector<std::string> web;
    };
    std::vector<Drop> drops;

    void handleImagePaste(EditorHostEditor&, EditorHostContainer&) override { ++pastes; }
    void showImageContextMenu(const std::string& path, std::int64_t start, std::int64_t end, EditorHostEditor&,
                              EditorHostContainer&) override {
        // An entry reads "path:3-9" for an image that spans positions 3 to 9.
        menus.push_back(path + ":" + std::to_string(start) + "-" + std::to_string(end));
    }
    void handleImageDrop(std::optional<std::int64_t> position, const std::vector<platform::FileURL>& files,
                         const model::ImageSettings::Snapshot&, const platform::FileURL& document, EditorHostEditor&,
                         EditorHostContainer&, const std::vector<std::string>& web) override {
        drops.push_back({position, files, document, web});
    }
    // Has its own list so that a link drop cannot be taken for an image drop; the web field stays
    // empty here.
    std::vector<Drop> linkDrops;
    // When set, a link drop is done only once it is set.
    std::shared_ptr<platform::AsyncEvent> linking;
    platform::Task<void> handleFileLinkDrop(std::optional<std::int64_t> position,
                                            const std::vector<platform::FileURL>& files,
                                            const platform::FileURL& document, EditorHostEditor&,
                                            EditorHostContainer&) override {
        linkDrops.push_back({position, files, document, {}});
        // The drop is already recorded when the wait begins. The local copy keeps the event alive
        // even if the test replaces `linking` meanwhile.
        if (auto event = linking) co_await event->wait();
    }
};

// A folder's Git data with no statuses; the tests publish file states directly.
class QuietGitData : public git::GitDiffDataProviding {
public:
    const git::GitFileStatusMap& fileStatuses() const override { return statuses_; }
    const std::set<platform::FileURL>& createdInHead() const override { return created_; }
    const std::optional<platform::FileURL>& repoRoot() const override { return root_; }
    // Constant, because the maps below are not changed after construction.
    std::uint64_t statusRevision() const override { return 0; }
    platform::Task<std::optional<std::string>> headContent(platform::FileURL) override { co_return std::nullopt; }
    // Reports a failed lookup, while headContent above answers with no content.
    platform::Task<git::HeadContentLookup> lookUpHeadContent(platform::FileURL) override {
        co_return git::HeadContentLookup::failure();
    }

private:
    git::GitFileStatusMap statuses_;
    std::set<platform::FileURL> created_;
    std::optional<platform::FileURL> root_;
};

// Member order matters: the document refers to the two members declared before it, the references
// below look into the pane, and the host comes after the objects it works with, so it is destroyed
// before them.
struct EditorHostFixture : ::testing::Test {
    TempDir tmp;
    platform::LogCapture logs;
    std::shared_ptr<ScriptedEditor> editor = std::make_shared<ScriptedEditor>();
    std::shared_ptr<ScriptedWindow> window = std::make_shared<ScriptedWindow>();
    std::shared_ptr<ScriptedContainer> container = std::make_shared<ScriptedContainer>();
    std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
    std::shared_ptr<RecordingImageActions> images = std::make_shared<RecordingImageActions>();
    std::vector<model::KeyEvent> acceleratorKeys;
    bool acceleratorAnswer = true;
    std::vector<std::string> copied;
    std::string documentText = "# Document";
    std::vector<std::string> contentChanges;
    // How a drop looks at the disk; empty: the disk's answer.
    std::function<bool(const platform::FileURL&)> droppedFileLook;
    std::shared_ptr<RecordingDocument> document = std::make_shared<RecordingDocument>(documentText, contentChanges);
    std::shared_ptr<RecordingPane> pane = std::make_shared<RecordingPane>();
    // These four names refer into the first pane. After a test puts another pane into `inputs`,
    // they still show what the first one was told.
    std::vector<EditorWebViewHost::FailureReason>& failures = pane->failures;
    int& recoveries = pane->recoveries;
    std::function<void()>& reloadAction = pane->reloadAction;
    int& reloadActionsHandedOver = pane->reloadActionsHandedOver;
    std::unique_ptr<EditorWebViewHost> host;
    EditorWebViewHost::Inputs inputs;

    void SetUp() override {
        container->window = window;
        inputs.document = document;
        inputs.pane = pane;
        inputs.file = file("a.md");
    }
    void TearDown() override {
        // The host goes first, and the turns that follow let leftover tasks end while the
        // fixture's members still exist.
        host.reset();
        settle();
    }

    detail::EditorHostServices services() {
        detail::EditorHostServices s;
        // Reads the member when the host asks, so an editor replaced before the next make() is the
        // one acquired. The commands and image actions are copied here instead, and replacing
        // those later has no effect on an existing host.
        s.acquireEditor = [this] { return editor; };
        s.makeContainer = [this](const std::shared_ptr<EditorHostEditor>&) { return container; };
        s.viewCommands = commands;
        s.activateAccelerator = [this](const model::KeyEvent& e) {
            // Recorded whatever the answer, so a test can see a key that the accelerator turned
            // down.
            acceleratorKeys.push_back(e);
            return acceleratorAnswer;
        };
        s.copyToClipboard = [this](const std::string& t) { copied.push_back(t); };
        s.imageActions = images;
        s.imageSettings = [] { return model::ImageSettings::Snapshot{}; };
        s.isDroppedFile = droppedFileLook;
        return s;
    }

    // A file of that name in the test folder (written so that it can be classified).
    model::FileItem file(const std::string& name, const std::string& content = "text\n") {
        // The default content differs from documentText on purpose of comparison: a commit that
        // held "text\n" would have come from the disk and not from the document.
        tmp.write(name, content);
        return model::FileItem::forFile(platform::FileURL(tmp.path() / name));
    }

    void make() {
        // Replaces an earlier host, if there is one, and `inputs` must be filled in by then.
        // update() needs the host made here.
        host = std::make_unique<EditorWebViewHost>(services());
        host->make(inputs);
    }
    void update() { host->update(inputs); }
    // make and the update the pane runs right after it, then the load commits.
    void makeLoaded() {
        make();
        update();
        // A failed ASSERT in a helper leaves the helper and not the test, so the checks after
        // makeLoaded still run.
        ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
        // Lets work that follows the healthy state finish, so that counts taken afterwards do not
        // move by themselves.
        settle();
    }

    using State = editor::EditorSessionStateMachine::State;
    // The reference belongs to the current host, so it must be fetched again after another make().
    detail::EditorSessionCoordinator& session() { return *detail::internals(host).coordinator()->session; }
    State state() { return session().sessionSM.state; }

    void settle(int ms = 50) { runMainLoopFor(std::chrono::milliseconds(ms)); }
    // Waits at most five seconds, which makes a state that is not reached a failed check and not a
    // hang.
    bool settleUntil(std::function<bool()> done) { return runMainLoopUntil(done, std::chrono::seconds(5)); }
};

} // namespace penvarro::test::host
