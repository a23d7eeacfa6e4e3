/*
 * Answers the resource requests a previewed page posts as script messages, with a file's content
 * or an error text. A message's fields are measured and copied on the main thread, a worker opens
 * and reads the resource, and the main thread then builds the script object that settles the
 * reply. Memory is bounded twice: by a limit for one resource and by a process-wide count of bytes
 * in flight, from which each lease takes its share and gives it back on destruction. The content
 * manager keeps a raw pointer to the handler between install and uninstall, so uninstall has to
 * run before the handler is destroyed.
 */
#include "preview/StaticHTMLResourceMessageHandler.h"

#include "platform/Async.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/StallWatchdog.h"
#include "platform/UTF8.h"
#include "preview/StaticHTMLPreviewScripts.h"

#include <glib.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace penvarro::preview {

namespace {

using Reply = platform::Result<StaticHTMLResourceMessageHandler::Answer, std::string>;

const platform::Logger& staticHTMLResourceMessageHandlerLog() {
    static const platform::Logger log{"com.penvarro.app", "StaticHTMLResource"};
    return log;
}

// Logs the refusal with the URL marked private and returns the fixed message, so the page learns
// neither the size nor the limit from it.
Reply tooLarge(std::string_view url, std::uint64_t size) {
    staticHTMLResourceMessageHandlerLog().error("Resource too large: {} ({} bytes; the limit is {} bytes)",
                                                platform::priv(std::string(url)), size,
                                                StaticHTMLResourceMessageHandler::maximumResourceBytes);
    return platform::failure(std::string(StaticHTMLResourceMessageHandler::tooLargeMessage));
}

Reply invalid() {
    return platform::failure(std::string(StaticHTMLResourceMessageHandler::invalidRequestMessage));
}

// Whether `text` parses as an absolute URL ("scheme:" with a letter first).
bool isURL(const std::string& text) {
    // This bound counts UTF-8 bytes, while readField counts UTF-16 units. A URL of n euro signs
    // counts n there and 3n here, so a text that passed the first check can still be refused.
    if (text.empty() || text.size() > StaticHTMLResourceMessageHandler::maximumBodyBytes) return false;
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
}

// Changes ASCII letters only, whatever the locale, so "head" becomes "HEAD" and matches the exact
// comparisons in reply().
std::string uppercased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Takes the length from the string, so NUL bytes inside the data are encoded like the others.
std::string base64(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

// A request on its way: answered on a worker, returned on the main thread.
struct PendingReply {
    // Both pointers hold a reference of their own, because the signal handler returns before the
    // answer is ready.
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // A copy would release the same two references a second time; the request shares one object
    // through a shared_ptr instead.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const Reply& answer) const {
        // Named for the stall watchdog: a long turn here would be a reply built on the main thread.
        platform::StallScope scope("StaticHTMLResource reply handoff");
        // A failure goes back as an error message, a success as a value; either way the reply is
        // settled once.
        if (!answer) {
            webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
            return;
        }
        JSCValue* result = StaticHTMLResourceMessageHandler::replyValue(context, *answer);
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    }
};

// The length of the JavaScript string `text` in UTF-16 code units, read by the engine that holds
// it (a property lookup, nothing copied); -1 when it cannot be read.
double stringLength(JSCValue* text) {
    // The context is borrowed from the value and not released here, unlike the function and the
    // number made below.
    JSCContext* context = jsc_value_get_context(text);
    JSCValue* measure = jsc_context_evaluate(context, "(function (s) { return s.length; })", -1);
    JSCValue* length = measure ? jsc_value_function_call(measure, JSC_TYPE_VALUE, text, G_TYPE_NONE) : nullptr;
    const double result = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
    if (length) g_object_unref(length);
    if (measure) g_object_unref(measure);
    // A failed evaluation or call may leave an exception on the context; clearing it keeps it from
    // showing up in later calls.
    jsc_context_clear_exception(context);
    return result;
}

// The text of the body's field `name`: none when it is missing or not text, invalid (false) when
// it is text longer than the bound, measured before any of it is copied out.
bool readField(JSCValue* body, const char* name, std::optional<std::string>& out) {
    // Reading a property can run a getter that throws, hence the clearing on the next line.
    JSCValue* field = jsc_value_object_get_property(body, name);
    jsc_context_clear_exception(jsc_value_get_context(body));
    bool valid = true;
    if (field && jsc_value_is_string(field)) {
        // The -1 of a failed measurement makes the field invalid, so text of unknown length is
        // never copied. A field that is not text skips this block: `out` stays empty and the
        // result is true.
        const double length = stringLength(field);
        // A code unit takes at most 3 bytes of UTF-8: the copy below stays within three times the bound.
        valid = length >= 0 && length <= static_cast<double>(StaticHTMLResourceMessageHandler::maximumBodyBytes);
        if (valid) {
            char* text = jsc_value_to_string(field);
            if (text) out = std::string(text);
            g_free(text);
        }
    }
    if (field) g_object_unref(field);
    return valid;
}

// Returning TRUE tells WebKit that the message is handled, also when the reply comes later. A body
// that request() rejects is answered at once, without a worker.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    platform::StallScope scope("StaticHTMLResource request");
    auto* self = static_cast<StaticHTMLResourceMessageHandler*>(data);
    const auto request = StaticHTMLResourceMessageHandler::request(value);
    if (!request) {
        webkit_script_message_reply_return_error_message(reply, invalid().error().c_str());
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // The URL is checked and the file read on a worker, so a large or slow one never holds up the window.
    auto answer = [pending, provider = self->provider(), request = *request]() -> platform::Task<void> {
        // The reply's share of the budget is held until the page has it.
        auto lease = std::make_shared<StaticHTMLResourceMessageHandler::BudgetLease>();
        // The worker builds a handler of its own around the shared provider, so it does not depend
        // on `self`, which may be gone before the read ends. The lease is shared with the
        // coroutine, which outlasts this closure.
        auto work = [provider, request, lease] {
            return StaticHTMLResourceMessageHandler(provider).reply(request.url, request.method, lease.get());
        };
        auto reading = platform::runInBackground(std::move(work));
        auto result = co_await std::move(reading);
        pending->send(result);
    };
    platform::detach(std::move(answer), platform::StartMode::Immediately);
    return TRUE;
}

} // namespace

StaticHTMLResourceMessageHandler::StaticHTMLResourceMessageHandler(std::shared_ptr<StaticHTMLResourceProvider> provider)
    : provider_(std::move(provider)) {}

namespace {

// A function-local static is built on first use, and that is thread-safe, so workers may arrive
// here together.
std::mutex& replyBudgetMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read and written under replyBudgetMutex() alone. It stays at or below replyBudgetBytes, which
// take() relies on.
std::uint64_t replyBudgetInFlight = 0;

} // namespace

// An empty or moved-from lease holds 0 bytes and returns without locking.
StaticHTMLResourceMessageHandler::BudgetLease::~BudgetLease() {
    if (bytes_ == 0) return;
    std::lock_guard lock(replyBudgetMutex());
    replyBudgetInFlight -= bytes_;
}

// Leaves the source at 0, so the same bytes are given back once.
StaticHTMLResourceMessageHandler::BudgetLease::BudgetLease(BudgetLease&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)) {}

StaticHTMLResourceMessageHandler::BudgetLease& StaticHTMLResourceMessageHandler::BudgetLease::operator=(
    BudgetLease&& other) noexcept {
    if (this != &other) {
        // Moves the old share into a temporary that gives it back at the closing brace. A lease of
        // 10 bytes assigned one of 30 lowers the count by 10 and ends up holding 30. Without the
        // temporary those 10 bytes would stay counted for the life of the process.
        BudgetLease released(std::move(*this));
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

std::optional<StaticHTMLResourceMessageHandler::BudgetLease> StaticHTMLResourceMessageHandler::BudgetLease::take(
    std::uint64_t bytes) {
    std::lock_guard lock(replyBudgetMutex());
    // The first test keeps the sum in the second from wrapping around, since both terms are then
    // within the budget. With a budget of 100 and 70 in flight, 30 is granted and 31 refused. A
    // request for 0 bytes always succeeds.
    if (bytes > replyBudgetBytes || replyBudgetInFlight + bytes > replyBudgetBytes) return std::nullopt;
    replyBudgetInFlight += bytes;
    BudgetLease lease;
    lease.bytes_ = bytes;
    return lease;
}

std::uint64_t StaticHTMLResourceMessageHandler::BudgetLease::bytesInFlight() {
    std::lock_guard lock(replyBudgetMutex());
    return replyBudgetInFlight;
}

// Runs on a worker for page requests. The order matters: the size is checked and the budget share
// taken before any content is copied or read. With a null `lease` the share is given back when
// this call returns, so the answer is then no longer counted.
Reply StaticHTMLResourceMessageHandler::reply(const std::optional<std::string>& url,
                                              const std::optional<std::string>& method, BudgetLease* lease) const {
    if (!url || !isURL(*url)) return invalid();
    const std::string verb = uppercased(method.value_or("GET"));
    auto opened = provider_->open(*url, verb);
    if (!opened) return platform::failure(std::string(editor::urlErrorDescription(opened.error())));
    // Applies to HEAD as well: a resource over the limit is refused even though no body would be
    // sent.
    if (static_cast<std::uint64_t>(opened->contentLength) > maximumResourceBytes) {
        return tooLarge(*url, static_cast<std::uint64_t>(opened->contentLength));
    }
    // Its share of the one budget of all replies on their way, before anything is read.
    auto share = BudgetLease::take(verb == "HEAD" ? 0 : static_cast<std::uint64_t>(opened->contentLength));
    if (!share) {
        staticHTMLResourceMessageHandlerLog().error("Resource refused while others are read: {} ({} bytes)",
                                                    platform::priv(*url), opened->contentLength);
        return platform::failure(std::string(busyMessage));
    }
    // Hands the share to the caller, which keeps the bytes counted after this function has
    // returned.
    if (lease) *lease = std::move(*share);
    Answer answer;
    answer.contentType = opened->descriptor.contentType();
    // HEAD: the empty text.
    if (verb == "HEAD") return answer;
    std::string data;
    if (opened->text) {
        data = *opened->text;
    } else if (opened->file) {
        // Bounded again while reading: the file may grow after it was measured.
        auto read = platform::readToEnd(*opened->file, static_cast<std::uint64_t>(opened->contentLength),
                                        maximumResourceBytes);
        // The true size is unknown once reading stops at the limit, so the log gets the smallest
        // size that exceeds it.
        if (!read && read.error() == EFBIG) return tooLarge(*url, maximumResourceBytes + 1);
        if (!read) return platform::failure(std::string(editor::urlErrorDescription(editor::URLError::cannotOpenFile)));
        data = std::move(*read);
    }
    // Content goes out as plain text only if its type names an encoding and its bytes are valid
    // UTF-8. A text file in another encoding takes the base64 branch, which keeps its bytes
    // unchanged.
    if (opened->descriptor.textEncodingName && platform::isUTF8Text(data)) {
        answer.body = std::move(data);
    } else {
        answer.bodyKey = "base64";
        answer.body = base64(data);
    }
    return answer;
}

JSCValue* StaticHTMLResourceMessageHandler::replyValue(JSCContext* context, const Answer& answer) {
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    // Takes over the caller's reference: the object keeps its own, so the one from the constructor
    // call is released here.
    auto set = [object](const char* name, JSCValue* value) {
        jsc_value_object_set_property(object, name, value);
        g_object_unref(value);
    };
    set("status", jsc_value_new_number(context, answer.status));
    set("ok", jsc_value_new_boolean(context, TRUE));
    set("contentType", jsc_value_new_string(context, answer.contentType.c_str()));
    // Wraps the body without copying it; `answer` outlives this use. Passing bytes with a length
    // also keeps text that contains NUL characters whole, where a C string would end at the first
    // one.
    GBytes* body = g_bytes_new_static(answer.body.data(), answer.body.size());
    set(answer.bodyKey.c_str(), jsc_value_new_string_from_bytes(context, body));
    g_bytes_unref(body);
    return object;
}

// Rejects a body that is no object or has an overlong field. A missing URL passes here and is
// refused in reply(); a missing method counts as GET there.
std::optional<StaticHTMLResourceMessageHandler::Request> StaticHTMLResourceMessageHandler::request(JSCValue* body) {
    if (!body || !jsc_value_is_object(body)) return std::nullopt;
    Request request;
    if (!readField(body, "url", request.url) || !readField(body, "method", request.method)) return std::nullopt;
    return request;
}

namespace {

// The page's stand-in and the preview world's relay, made once.
WebKitUserScript* standInScript() {
    // The one static object serves install and uninstall alike, because removal needs the same
    // script pointer that was added. The two null lists leave the script unrestricted by URL.
    static WebKitUserScript* script = webkit_user_script_new(
        StaticHTMLPreviewScripts::resourceStandIn().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    return script;
}

WebKitUserScript* relayScript() {
    static WebKitUserScript* script = webkit_user_script_new_for_world(
        StaticHTMLPreviewScripts::resourceRelay().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, std::string(StaticHTMLPreviewScripts::worldName).c_str(), nullptr,
        nullptr);
    return script;
}

} // namespace

// The signal is connected before the handler is registered, so no message can arrive without a
// receiver.
void StaticHTMLResourceMessageHandler::install(WebKitUserContentManager* manager) {
    platform::assertMainThread("StaticHTMLResourceMessageHandler::install");
    const std::string name(handlerName);
    g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(onScriptMessage),
                     this);
    // Only the relay's world reaches the handler: the page's own scripts post to the stand-in.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, name.c_str(), std::string(StaticHTMLPreviewScripts::worldName).c_str());
    webkit_user_content_manager_add_script(manager, relayScript());
    webkit_user_content_manager_add_script(manager, standInScript());
}

void StaticHTMLResourceMessageHandler::uninstall(WebKitUserContentManager* manager) {
    platform::assertMainThread("StaticHTMLResourceMessageHandler::uninstall");
    // Matches by the data pointer, which drops this handler's connection and leaves other
    // listeners on the manager alone.
    g_signal_handlers_disconnect_by_data(manager, this);
    webkit_user_content_manager_remove_script(manager, standInScript());
    webkit_user_content_manager_remove_script(manager, relayScript());
    webkit_user_content_manager_unregister_script_message_handler(
        manager, std::string(handlerName).c_str(), std::string(StaticHTMLPreviewScripts::worldName).c_str());
}

} // namespace penvarro::preview
