/*
 * Compiles a content rule list through WebKit's asynchronous filter store and shares the one
 * outcome among all callers. A call to prewarm() or task() on an empty slot runs start(), which
 * hands the identifier and JSON to the compiler; the outcome comes back through finished(), which
 * stores its own reference or copy and answers the queued waiters. Later task() calls are answered
 * straight from the stored outcome. State, outcome, waiters and generation are unlocked members,
 * so the public calls that touch them assert the main thread.
 */
#include "editor/ContentRuleListSlot.h"

#include "editor/URLError.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

#include <webkit/webkit.h>

namespace penvarro::editor {

namespace {

const platform::Logger& contentRuleListSlotLog() {
    static const platform::Logger log{"com.penvarro.editor", "ContentRuleList"};
    return log;
}

// Calls each completion with the list or the error; both stay valid for the whole round, even
// when a completion empties the slot (freeing the slot's error) or starts a new compile.
void deliver(const std::vector<ContentRuleListSlot::Completion>& completions, WebKitUserContentFilter* filter,
             const GError* error) {
    // The extra reference and the error copy belong to this round, because a completion may call
    // forget(), which frees error_ while later completions still need it.
    WebKitUserContentFilter* list = filter ? webkit_user_content_filter_ref(filter) : nullptr;
    GError* failure = (!filter && error) ? g_error_copy(error) : nullptr;
    for (const auto& completion : completions) completion(list, failure);
    if (list) webkit_user_content_filter_unref(list);
    if (failure) g_error_free(failure);
}

struct CompileRequest {
    WebKitUserContentFilterStore* store;
    ContentRuleListSlot::Completion completion;
};

void compileFinished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<CompileRequest*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    // Guarantees that a null filter comes with an error, so completions need to test only the
    // filter.
    if (!filter && !error) error = makeURLGError(URLError::cannotParseResponse);
    request->completion(filter, filter ? nullptr : error);
    // The completion only borrowed the filter and the error, so both are released after it
    // returns; a receiver that wants the filter longer must have taken its own reference.
    if (filter) webkit_user_content_filter_unref(filter);
    if (error) g_error_free(error);
    g_object_unref(request->store);
    delete request;
}

} // namespace

ContentRuleListSlot::ContentRuleListSlot(std::string identifier, std::function<std::string()> json, Compiler compiler)
    : identifier_(std::move(identifier)), json_(std::move(json)), compiler_(compiler ? std::move(compiler) : compile) {}

ContentRuleListSlot::~ContentRuleListSlot() {
    if (filter_) webkit_user_content_filter_unref(filter_);
    if (error_) g_error_free(error_);
}

std::filesystem::path ContentRuleListSlot::storageFolder() {
    return platform::Paths::cacheDir() / "ContentRuleLists";
}

void ContentRuleListSlot::compile(const std::string& identifier, const std::string& json, Completion completion) {
    auto folder = storageFolder();
    platform::Paths::ensureFolder(folder);
    // The request owns the store and the completion until compileFinished releases them, since the
    // save outlives this call.
    auto* request = new CompileRequest{webkit_user_content_filter_store_new(folder.c_str()), std::move(completion)};
    GBytes* source = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(request->store, identifier.c_str(), source, nullptr, compileFinished,
                                          request);
    g_bytes_unref(source);
}

void ContentRuleListSlot::start() {
    // Set before the compiler runs, because a compiler may complete synchronously and finished()
    // must have the last word on the state.
    state_ = State::compiling;
    contentRuleListSlotLog().info("Compiling the rule list {}", platform::pub(identifier_));
    // Each compile remembers its number: if this one is 1 and resetForTesting raises generation_
    // to 2, the late outcome compares 1 with 2 and is dropped.
    const unsigned generation = ++generation_;
    // Slots live for the process, so the completion may refer to this one.
    compiler_(identifier_, json_(), [this, generation](WebKitUserContentFilter* filter, const GError* error) {
        if (generation == generation_) finished(filter, error);
    });
}

void ContentRuleListSlot::finished(WebKitUserContentFilter* filter, const GError* error) {
    if (filter) {
        state_ = State::succeeded;
        filter_ = webkit_user_content_filter_ref(filter);
    } else {
        state_ = State::failed;
        error_ = error ? g_error_copy(error) : makeURLGError(URLError::cannotParseResponse);
    }
    // The list is emptied before anyone is called, so a completion that forgets a failure and
    // calls task() again queues for the new compile without disturbing this loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    deliver(waiters, filter_, error_);
}

void ContentRuleListSlot::prewarm() {
    platform::assertMainThread("ContentRuleListSlot::prewarm");
    if (state_ == State::empty) start();
}

void ContentRuleListSlot::task(Completion completion) {
    platform::assertMainThread("ContentRuleListSlot::task");
    if (state_ == State::empty) start();
    // The state is read after start(), which may already have finished; waiters_ has then been
    // drained, so the completion is answered here and not queued.
    switch (state_) {
    case State::succeeded:
    case State::failed: deliver({std::move(completion)}, filter_, error_); break;
    default: waiters_.push_back(std::move(completion)); break;
    }
}

void ContentRuleListSlot::forget() {
    platform::assertMainThread("ContentRuleListSlot::forget");
    if (state_ != State::failed) return;
    // Frees the error and nulls the pointer, leaving finished() free to store a new one.
    g_clear_error(&error_);
    state_ = State::empty;
}

void ContentRuleListSlot::resetForTesting(Compiler compiler) {
    waiters_.clear();
    if (filter_) webkit_user_content_filter_unref(filter_);
    filter_ = nullptr;
    g_clear_error(&error_);
    state_ = State::empty;
    ++generation_;
    compiler_ = compiler ? std::move(compiler) : compile;
}

} // namespace penvarro::editor
