/*
 * Drives an EditorWebViewHost over the real editor page in a GTK window, through opening, typing,
 * image loading, the loss of the web process and a refused load. A test writes a file and fills
 * the inputs with open(), then start() builds the host, which gets its editor and container from
 * the fixture's services. healthyWith() runs the main loop until the session is healthy and the
 * page's core holds the expected text. Typing travels the other way, from the page through the
 * document port into `changes_`, and failures reach the pane. After start(), another open() takes
 * effect only with a call to the host's update().
 */
#include "../EditorHostTestSupport.h"
#include "EditorWebViewHostTestAccess.h"
#include "RealPageTest.h"
#include "../../editor/PictureFixtures.h"

#include "detail/EditorHostApplication.h"
#include "detail/EditorWebViewHostEditor.h"
#include "detail/NativeScrollEditorContainerHost.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorWebView.h"
#include "EditorWebViewTestAccess.h"

#include <gtkmm.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

namespace editorHostRealPageTests {

using namespace penvarro;
using namespace penvarro::test;
using namespace penvarro::test::host;
using detail::EditorWebViewHostEditor;
using FailureReason = EditorWebViewHost::FailureReason;
using State = editor::EditorSessionStateMachine::State;

namespace {

// The real editor, whose commits are refused once `refuse` is set: the view is told of a newer
// version just before each, as when another load overtakes it.
class RefusingEditor : public EditorWebViewHostEditor {
public:
    // install() is called once a shared_ptr owns the object, so create instances here and not
    // through the constructor alone.
    static std::shared_ptr<RefusingEditor> make(std::shared_ptr<editor::EditorWebView> view) {
        auto editor = std::shared_ptr<RefusingEditor>(new RefusingEditor(std::move(view)));
        editor->install();
        return editor;
    }
    platform::Task<bool> commitContentLoad(std::shared_ptr<const std::string> text, std::string filename,
                                           std::uint64_t version, editor::EditorAppearance appearance) override {
        // A commit for version 2 then reaches a view already told of version 1002. The base class
        // still does the commit, so the refusal comes from the real version handling and not from
        // this override.
        if (refuse) webView()->beginContentLoad(version + 1000);
        return EditorWebViewHostEditor::commitContentLoad(std::move(text), std::move(filename), version,
                                                          std::move(appearance));
    }
    bool refuse = false;

private:
    using EditorWebViewHostEditor::EditorWebViewHostEditor;
};

class EditorHostRealPageTest : public RealPageTest {
protected:
    static void SetUpTestSuite() {
        webViewResourceDir(); // gtk_init once for the binary
        // No Gtk::Application is created here, so gtkmm's own type registration has to be started
        // by hand before its widgets are used.
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        RealPageTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so stop here
        // too before `view_` is used.
        if (IsSkipped() || HasFatalFailure()) return;
        container_ = std::make_shared<detail::NativeScrollEditorContainerHost>(
            detail::NativeScrollEditorContainerView::create(view_));
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(800, 600);
        window_->set_child(*container_->widget());
        window_->present();
        inputs_.document = documentPort_;
        inputs_.pane = pane_;
    }
    // The host goes first, since its services capture this fixture and use the editor and
    // container. The container's widget is taken out of the window before either is destroyed.
    // `window_` is null when SetUp stopped early.
    void TearDown() override {
        host_.reset();
        hostEditor_.reset();
        if (window_) {
            window_->unset_child();
            window_.reset();
        }
        container_.reset();
        RealPageTest::TearDown();
    }

    detail::EditorHostServices services() {
        detail::EditorHostServices s;
        // Each call wraps the same `view_` in a new editor and remembers it, so a test can set
        // `refuse` on the one the host is using.
        s.acquireEditor = [this]() -> std::shared_ptr<EditorHostEditor> {
            hostEditor_ = RefusingEditor::make(view_);
            return hostEditor_;
        };
        s.makeContainer = [this](const std::shared_ptr<EditorHostEditor>&) { return container_; };
        s.activateAccelerator = &detail::EditorHostApplication::activateAccelerator;
        s.copyToClipboard = &detail::EditorHostApplication::copyToClipboard;
        return s;
    }

    // Changes only the disk, `document_` and the inputs; the host is not told. `name` may contain
    // a folder, which then becomes the file's folder: "doc/notes.md" lies in "doc".
    void open(const std::string& name, const std::string& text) {
        tmp_.write(name, text);
        document_ = text;
        inputs_.file = model::FileItem::forFile(platform::FileURL(tmp_.path() / name));
    }
    void start() {
        host_ = std::make_unique<EditorWebViewHost>(services());
        host_->make(inputs_);
        host_->update(inputs_);
    }
    // Valid only after start(), and only as long as `host_` lives.
    detail::EditorSessionCoordinator& session() { return *detail::internals(host_).coordinator()->session; }
    bool healthyWith(const std::string& text) {
        return runMainLoopUntil(
            [&] {
                // The state alone is not enough: after a switch or a reload it could still be
                // healthy with the earlier text.
                return session().sessionSM.state == State::healthy() &&
                       internals(view_).coreModule().currentContent().toUtf8() == text;
            },
            std::chrono::seconds(30));
    }

    TempDir tmp_;
    std::unique_ptr<Gtk::Window> window_;
    std::shared_ptr<detail::NativeScrollEditorContainerHost> container_;
    std::shared_ptr<RefusingEditor> hostEditor_;
    std::unique_ptr<EditorWebViewHost> host_;
    EditorWebViewHost::Inputs inputs_;
    std::string document_;
    std::vector<std::string> changes_;
    // Built from `document_` and `changes_`, so both must be declared above it. Likewise `pane_`
    // must precede the two references below, which are bound to its members.
    std::shared_ptr<RecordingDocument> documentPort_ = std::make_shared<RecordingDocument>(document_, changes_);
    std::shared_ptr<RecordingPane> pane_ = std::make_shared<RecordingPane>();
    std::vector<FailureReason>& failures_ = pane_->failures;
    std::function<void()>& reload_ = pane_->reloadAction;
};

std::string megabyteOfMarkdown() {
    std::string text;
    // The size ends the loop, not the counter, so the text is at least 1048576 bytes and runs over
    // by less than one section.
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += "## Section " + std::to_string(i) + "\n\nSome text with *emphasis* and `code`, line " +
                std::to_string(i) + ".\n\n";
    }
    return text;
}

} // namespace

TEST_F(EditorHostRealPageTest, OpensAMegabyteFileAndHandsTypingToTheDocument) {
    open("big.md", megabyteOfMarkdown());
    start();
    ASSERT_TRUE(healthyWith(document_)) << "the 1 MB file was not committed";
    EXPECT_FALSE(container_->isCodeMode());

    // Equal `from` and `to` make this a pure insertion at the start. The reported change is
    // expected to carry the whole new text, not just the inserted part.
    js(*view_, "webModules.core.insertText({ text: 'typed ', from: 0, to: 0 })");
    ASSERT_TRUE(runMainLoopUntil([&] { return !changes_.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(changes_.back(), "typed " + document_);
}

TEST_F(EditorHostRealPageTest, ImagesResolveBesideTheFileOnly) {
    // Real pictures: the page is given only what the decoder made of one.
    tmp_.write("doc/pic.png", test::pictureFile("png", 2, 2, 0x3366AA));
    // One folder above "doc". It is a valid picture too, so the error expected below comes from
    // where it lies and not from its content.
    tmp_.write("outside.png", test::pictureFile("png", 2, 2, 0xAA6633));
    open("doc/notes.md", "![p](pic.png)\n");
    start();
    ASSERT_TRUE(healthyWith(document_));
    auto load = [&](const std::string& path) {
        std::optional<editor::SchemeResponse> answer;
        view_->imageLoader().start("image-loader://x?path=" + path,
                                   [&](editor::SchemeResponse r) { answer = std::move(r); });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(10)));
        return answer;
    };
    auto beside = load("pic.png");
    ASSERT_TRUE(beside);
    EXPECT_FALSE(beside->error) << "the image beside the file did not load";
    // %2F is an encoded slash, so the path means "../outside.png".
    auto outside = load("..%2Foutside.png");
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->error) << "an image outside the file's folder loaded";
}

TEST_F(EditorHostRealPageTest, AKilledWebProcessIsReloadedWithTheSameText) {
    open("notes.md", "# Kept\n\nThe text survives.\n");
    start();
    ASSERT_TRUE(healthyWith(document_));
    webkit_web_view_terminate_web_process(view_->webView());
    // Wait for the session to leave the healthy state first; otherwise the next check could pass
    // at once on the state from before the process ended.
    ASSERT_TRUE(
        runMainLoopUntil([&] { return session().sessionSM.state != State::healthy(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(healthyWith(document_)) << "the editor did not come back with the document's text";
    EXPECT_TRUE(failures_.empty());
}

TEST_F(EditorHostRealPageTest, EditorsSharingAWebProcessAllComeBackWithTheirTextWhenItEnds) {
    // Set before the second view is created below; `view_` exists already.
    ScopedOverride sharing(editor::EditorWebViewTestAccess::sharesWebProcess(), true);
    open("notes.md", "# Kept\n\nThe text survives.\n");
    start();
    ASSERT_TRUE(healthyWith(document_));

    // A second window's editor, made after the first and so in its web process.
    auto otherView = makeReadyEditor();
    auto otherContainer = std::make_shared<detail::NativeScrollEditorContainerHost>(
        detail::NativeScrollEditorContainerView::create(otherView));
    Gtk::Window otherWindow;
    otherWindow.set_default_size(800, 600);
    otherWindow.set_child(*otherContainer->widget());
    otherWindow.present();
    // The other window's document: what its editor reports typed becomes its text, as in a window.
    std::string otherText = "# Also kept\n\nThe other window's text.\n";
    tmp_.write("other.md", otherText);
    EditorWebViewHost::Inputs otherInputs;
    otherInputs.file = model::FileItem::forFile(platform::FileURL(tmp_.path() / "other.md"));
    std::vector<std::string> otherChanges;
    auto otherDocument = std::make_shared<RecordingDocument>(otherText, otherChanges);
    // With this set, reported typing is written into `otherText` itself. The first document leaves
    // `document_` alone, so the test copies its last change there by hand further down.
    otherDocument->takesChanges = true;
    otherInputs.document = otherDocument;
    auto otherPane = std::make_shared<RecordingPane>();
    std::vector<FailureReason>& otherFailures = otherPane->failures;
    otherInputs.pane = otherPane;
    // A copy of the fixture's services with the editor and container replaced, so the second host
    // does not overwrite `hostEditor_` or take `container_`. The callbacks refer to locals
    // declared before the host, which therefore outlive it.
    detail::EditorHostServices otherServices = services();
    otherServices.acquireEditor = [&]() -> std::shared_ptr<EditorHostEditor> {
        return EditorWebViewHostEditor::create(otherView);
    };
    otherServices.makeContainer = [&](const std::shared_ptr<EditorHostEditor>&) { return otherContainer; };
    auto otherHost = std::make_unique<EditorWebViewHost>(otherServices);
    otherHost->make(otherInputs);
    otherHost->update(otherInputs);
    auto& otherSession = *detail::internals(otherHost).coordinator()->session;
    // Reads `otherText` at the time of each call, so after the typing it expects the typed text as
    // well.
    auto otherHealthy = [&] {
        return runMainLoopUntil(
            [&] {
                return otherSession.sessionSM.state == State::healthy() &&
                       internals(otherView).coreModule().currentContent().toUtf8() == otherText;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(otherHealthy());

    // Unsaved typing in both, taken by their documents.
    js(*view_, "webModules.core.insertText({ text: 'typed here ', from: 0, to: 0 })");
    js(*otherView, "webModules.core.insertText({ text: 'typed there ', from: 0, to: 0 })");
    ASSERT_TRUE(runMainLoopUntil([&] { return !changes_.empty() && otherText.starts_with("typed there "); },
                                 std::chrono::seconds(30)));
    document_ = changes_.back();
    ASSERT_EQ(document_, "typed here # Kept\n\nThe text survives.\n");
    // Both sessions must be settled with the typed text before the process ends, or the later
    // checks would not show that unsaved typing survives.
    ASSERT_TRUE(healthyWith(document_));
    ASSERT_TRUE(otherHealthy());

    // The process ends under both editors; both notice, reload and get their own text back,
    // the unsaved typing included.
    bool firstLeftHealthy = false, otherLeftHealthy = false;
    webkit_web_view_terminate_web_process(view_->webView());
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // Each flag stays set once its session has left the healthy state. One editor may have
            // recovered before the other notices, so the two need not be unhealthy at the same
            // moment.
            firstLeftHealthy = firstLeftHealthy || session().sessionSM.state != State::healthy();
            otherLeftHealthy = otherLeftHealthy || otherSession.sessionSM.state != State::healthy();
            return firstLeftHealthy && otherLeftHealthy;
        },
        std::chrono::seconds(10)))
        << "the second editor kept running: the two did not share their web process";
    ASSERT_TRUE(healthyWith(document_)) << "the first editor did not come back with its document's text";
    ASSERT_TRUE(otherHealthy()) << "the second editor did not come back with its document's text";
    EXPECT_TRUE(failures_.empty());
    EXPECT_TRUE(otherFailures.empty());

    // Same order as in TearDown: the host goes before the widget leaves its window, while the
    // locals its services refer to still exist.
    otherHost.reset();
    otherWindow.unset_child();
}

TEST_F(EditorHostRealPageTest, ARefusedCommitLeavesTheEditorReadOnly) {
    open("a.md", "# A\n");
    start();
    ASSERT_TRUE(healthyWith(document_));
    // Shows that the view was editable before, so being read-only at the end is the result of the
    // refused commit.
    ASSERT_FALSE(view_->desiredReadOnly());
    // Set only after the first load has succeeded, so "a.md" is in the page when the commit of
    // "b.md" is refused.
    hostEditor_->refuse = true;
    open("b.md", "# B\n");
    host_->update(inputs_);
    ASSERT_TRUE(runMainLoopUntil([&] { return !failures_.empty(); }, std::chrono::seconds(30)));
    // The whole list is compared, so a second report of the same failure would fail the test too.
    EXPECT_EQ(failures_, std::vector<FailureReason>{FailureReason::rebuildFailure});
    EXPECT_TRUE(view_->desiredReadOnly()) << "editable over another file's text";
}

} // namespace editorHostRealPageTests
