// Crash recovery of an editor web view as the editor view host's session coordinator drives
// it: the page's process is killed, the page loaded again and the document committed again,
// against real WebKitGTK views (the test page, then the real editor page).

#include "RealPageTest.h"
#include "WebViewTestSupport.h"

#include "detail/EditorSessionCoordinator.h"
#include "detail/EditorWebViewHostEditor.h"
#include "editor/EditorWebViewInput.h"

#include <webkit/webkit.h>

namespace editorSessionCrashTests {

using namespace penvarro;
using namespace penvarro::test;
using editor::EditorSessionStateMachine;
using editor::EditorWebViewInput;

namespace {

class EditorSessionRealPageTest : public RealPageTest {};

std::string realPageText(editor::EditorWebView& view) {
    auto text = awaitOutcome<std::string>([&](auto done) { view.bridge()->getEditorText(done); });
    return text ? *text : "<failed: " + text.error().message + ">";
}

} // namespace

TEST(EditorSessionCrashTest, KilledWebProcessIsReloadedAndTheDocumentCommittedAgain) {
    auto view = makeReadyEditor();
    EditorWebViewInput::attach(*view);
    auto sessionEditor = detail::EditorWebViewHostEditor::create(view);
    auto coordinator = detail::EditorSessionCoordinator::create();
    coordinator->setEditor(sessionEditor.get());

    // The document as its host keeps it.
    std::string documentText = "# Title\n\nfirst text\n";
    coordinator->contentSource = [&] { return std::make_shared<const std::string>(documentText); };
    auto file = model::FileItem::forFile(platform::FileURL::fromPath("/tmp/notes.md"));
    int commits = 0;
    // What the host does when the page reports ready: load the pending file.
    auto load = [&, weak = std::weak_ptr(coordinator)] {
        auto c = weak.lock();
        if (!c) return;
        c->editorBecameReady();
        std::uint64_t generation = ++c->loadState.loadGeneration;
        sessionEditor->beginContentLoad(generation);
        platform::detach([&, c, generation]() -> platform::Task<void> {
            bool ok = co_await sessionEditor->commitContentLoad(std::make_shared<const std::string>(documentText),
                                                                "notes.md", generation,
                                                                editor::EditorAppearance::fallback());
            if (!ok || c->loadState.loadGeneration != generation) co_return;
            c->loadState.loadedFile = c->pendingFile.value_or(file);
            c->loadState.loadedFileID = c->loadState.loadedFile->id();
            c->pendingFile.reset();
            commits += 1;
            c->contentCommitSucceeded();
        });
    };
    coordinator->readyHandler = load;
    int crashes = 0;
    std::optional<bool> readyAtCrash;
    long countAfterCrash = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->webProcessCrash = [&] {
        crashes += 1;
        // The view keeps its state; the holder decides to reload.
        readyAtCrash = view->isEditorReady();
        coordinator->webProcessEnded();
        countAfterCrash = coordinator->crashRecoveryCount;
    };
    coordinator->pendingFile = file;
    load();
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 1; }));
    EXPECT_EQ(coordinator->sessionSM.state, EditorSessionStateMachine::State::healthy());
    EXPECT_EQ(js(*view, "return window.__text"), nlohmann::json(documentText));

    // The user typed; the host's document has the new text. Then the page's process dies.
    documentText += "typed before the crash\n";
    webkit_web_view_terminate_web_process(view->webView());
    ASSERT_TRUE(runMainLoopUntil([&] { return crashes == 1; }));
    EXPECT_EQ(countAfterCrash, 1);
    EXPECT_EQ(readyAtCrash, std::optional<bool>(true));

    // The page is loaded again and the whole document committed to it.
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 2; }, std::chrono::seconds(20)))
        << "the document was not committed again";
    EXPECT_TRUE(view->isEditorReady());
    EXPECT_EQ(coordinator->sessionSM.state, EditorSessionStateMachine::State::healthy());
    EXPECT_EQ(coordinator->crashRecoveryCount, 0);
    EXPECT_EQ(js(*view, "return window.__text"), nlohmann::json(documentText)) << "text lost in the crash";
    EXPECT_EQ(view->currentEpoch(), static_cast<std::int64_t>(coordinator->loadState.loadGeneration));
    auto text = runBlocking(sessionEditor->getEditorText());
    EXPECT_EQ(text, documentText);
    EXPECT_EQ(crashes, 1);
}

TEST_F(EditorSessionRealPageTest, KilledWebProcessIsReloadedAndTheDocumentCommittedAgain) {
    auto view = view_;
    EditorWebViewInput::attach(*view);
    auto sessionEditor = detail::EditorWebViewHostEditor::create(view);
    auto coordinator = detail::EditorSessionCoordinator::create();
    coordinator->setEditor(sessionEditor.get());
    std::string documentText = "# Notes\n\nfirst\n";
    // The host keeps the document in step with the page's reported changes.
    auto hooks = ViewHooks::on(*view);
    hooks->contentChanged = [&](const platform::Utf16Text& text) { documentText = text.toUtf8(); };
    coordinator->contentSource = [&] { return std::make_shared<const std::string>(documentText); };
    int commits = 0;
    auto load = [&, weak = std::weak_ptr(coordinator)] {
        auto c = weak.lock();
        if (!c) return;
        c->editorBecameReady();
        std::uint64_t generation = ++c->loadState.loadGeneration;
        sessionEditor->beginContentLoad(generation);
        platform::detach([&, c, generation]() -> platform::Task<void> {
            bool ok = co_await sessionEditor->commitContentLoad(std::make_shared<const std::string>(documentText),
                                                                "notes.md", generation,
                                                                editor::EditorAppearance::fallback());
            if (!ok || c->loadState.loadGeneration != generation) co_return;
            commits += 1;
            c->contentCommitSucceeded();
        });
    };
    coordinator->readyHandler = load;
    hooks->webProcessCrash = [&] { coordinator->webProcessEnded(); };
    load();
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 1; }));

    // An edit in the page reaches the document through the change reports.
    ASSERT_TRUE(awaitOutcome<bool>([&](auto done) { view->bridge()->insertText("typed\n", 15, 15, done); }).hasValue());
    ASSERT_TRUE(runMainLoopUntil([&] { return documentText == "# Notes\n\nfirst\ntyped\n"; })) << documentText;

    webkit_web_view_terminate_web_process(view->webView());
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 2; }, std::chrono::seconds(30)))
        << "the document was not committed again";
    EXPECT_EQ(coordinator->sessionSM.state, EditorSessionStateMachine::State::healthy());
    EXPECT_EQ(realPageText(*view), "# Notes\n\nfirst\ntyped\n") << "text lost in the crash";
}

} // namespace editorSessionCrashTests
