#pragma once

// A fixture for tests against the real built editor page (<build>/TolvEditor): a ready editor
// serving that page, and a check at the end that every post of the page decoded, carried the
// token, and that the page threw nothing. Skips when the page has not been built.

#include "WebViewTestSupport.h"

#include "editor/EditorModuleCore.h"
#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace penvarro::test {

class RealPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        webViewResourceDir(); // GTK set up once per binary
        auto root = builtPageRoot();
        if (!root) GTEST_SKIP() << "the editor page is not built (target penvarro_editor_page)";
        if (const char* previous = std::getenv("PENVARRO_RESOURCES")) previous_ = previous;
        setenv("PENVARRO_RESOURCES", root->c_str(), 1);
        // The ready timer is not under test here: on a busy machine its reload would retire the
        // first page while it still talks, and the check below would take that for a fault.
        readyTimeout_.emplace(editor::EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(120000));
        view_ = makeReadyEditor();
        ASSERT_TRUE(view_->isEditorReady());
    }
    void TearDown() override {
        for (const auto& line : capture_.lines()) {
            bool bridgeFault = (line.category == "ModuleCore" || line.category == "MessageHandler") &&
                               line.level >= platform::LogLevel::Error;
            // The page says which images it shows, or shows as placeholders, and when a completion
            // list opens; anything else it says is a fault.
            const bool told = line.message.rfind("Image placeholder for ", 0) == 0 ||
                              line.message.rfind("Image shown for ", 0) == 0 ||
                              line.message.rfind("Completion list shows ", 0) == 0;
            const bool pageFault = line.category == "DiagJS" && !told;
            if (bridgeFault || pageFault) ADD_FAILURE() << line.category << ": " << line.message;
        }
        view_.reset();
        if (previous_) setenv("PENVARRO_RESOURCES", previous_->c_str(), 1);
    }

    // Begins and commits `text` under `version`; the program's copy must then be that text.
    void commit(const std::string& text, const std::string& filename, std::uint64_t version) {
        view_->beginContentLoad(version);
        auto committed = awaitOutcome<bool>([&](auto d) {
            view_->commitContentLoad(std::make_shared<const std::string>(text), filename, version, {}, d);
        });
        ASSERT_TRUE(committed) << committed.error().message;
        ASSERT_TRUE(*committed);
        ASSERT_EQ(internals(view_).coreModule().currentContent().toUtf8(), text);
    }

    platform::LogCapture capture_;
    std::shared_ptr<editor::EditorWebView> view_;
    std::optional<std::string> previous_;
    std::optional<ScopedOverride<std::chrono::milliseconds>> readyTimeout_;
};

} // namespace penvarro::test
