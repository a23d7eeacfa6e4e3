/*
 * Shows a long text in a window while its main loop keeps running. Showing the window and mapping
 * it both go through loadIfNeeded, whose flag lets one load start. The load hands reading and
 * cutting to a worker, and between those calls appends to the text view's buffer on the main loop.
 * The handle kept in loading_ lets the destructor cancel a load still under way.
 */
#include "settings/OpenSourceLicensesWindowController.h"

#include <string>

#include "platform/Log.h"
#include "platform/gtk/WindowShortcuts.h"
#include "platform/Resources.h"
#include "settings/LicenceTextChunker.h"

namespace penvarro::settings {

namespace {

const platform::Logger& openSourceLicensesWindowControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "OpenSourceLicenses"};
    return log;
}

} // namespace

OpenSourceLicensesWindowController::OpenSourceLicensesWindowController(std::optional<std::filesystem::path> file)
    : file_(file ? *file : platform::Resources::root() / resourceName) {
    window_.set_title("Open Source Licenses");
    window_.set_hide_on_close(true);
    window_.set_default_size(720, 560);
    scroller_.set_size_request(520, 360);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    textView_.set_editable(false);
    textView_.set_cursor_visible(false);
    textView_.set_monospace(true);
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_left_margin(20);
    textView_.set_right_margin(20);
    textView_.set_top_margin(20);
    textView_.set_bottom_margin(20);
    textView_.get_buffer()->set_text(loadingText);
    scroller_.set_child(textView_);
    window_.set_child(scroller_);
    window_.signal_map().connect([this] { loadIfNeeded(); });

    platform::gtk::auxiliaryWindowShortcuts(window_);
}

OpenSourceLicensesWindowController::~OpenSourceLicensesWindowController() {
    // Empty until the first load, so a window that was never shown has nothing to cancel.
    if (loading_) loading_->cancel();
}

void OpenSourceLicensesWindowController::showWindow() {
    // Reading starts while the window is being mapped.
    loadIfNeeded();
    window_.present();
}

void OpenSourceLicensesWindowController::loadIfNeeded() {
    if (hasLoaded_) return;
    // Means started, not finished. It is set first because present() maps the window and comes
    // back here; it is not reset, so reopening does not retry a failed read.
    hasLoaded_ = true;
    loading_ = platform::detach(load());
}

platform::Task<void> OpenSourceLicensesWindowController::load() {
    // The task starts on a later turn: a controller gone by then has cancelled it, and nothing of
    // it may be read.
    co_await platform::checkCancellation();
    openSourceLicensesWindowControllerLog().debug("Reading the open source licenses");
    // The first piece is cut alone and shown at once; the rest is cut while it is on screen.
    auto readFirst = [file = file_] { return LicenceTextChunker::loadFirstPiece(file); };
    auto loaded = co_await platform::runInBackground(std::move(readFirst));
    auto buffer = textView_.get_buffer();
    if (!loaded.text) {
        buffer->set_text(std::string(LicenceTextChunker::unavailableText));
        co_return;
    }
    openSourceLicensesWindowControllerLog().notice("Open source licenses loaded: {} bytes",
                                                   platform::pub(loaded.bytes));
    // Shared with the worker's callable: split reads a view into this string, which must outlive
    // the cutting even if this task ends first.
    auto text = std::make_shared<const std::string>(std::move(*loaded.text));
    buffer->set_text("");
    if (loaded.firstLength > 0) {
        buffer->insert(buffer->end(), text->data(), text->data() + loaded.firstLength);
        co_await platform::yieldOnce();
    }
    // When the first piece was the whole text, the offset equals its size: the view is empty and
    // split gives no pieces.
    auto cutRest = [text, offset = loaded.firstLength] {
        return LicenceTextChunker::split(std::string_view(*text).substr(offset));
    };
    const auto pieces = co_await platform::runInBackground(std::move(cutRest));
    for (const auto& piece : pieces) {
        buffer->insert(buffer->end(), piece);
        co_await platform::yieldOnce();
    }
    // Appending can carry the cursor to the end, so it goes back to the start.
    buffer->place_cursor(buffer->begin());
    auto top = buffer->begin();
    textView_.scroll_to(top);
    scroller_.get_vadjustment()->set_value(0);
}

} // namespace penvarro::settings
