/*
 * Runs prepared scripts in the editor page through WebKit's asynchronous call and turns the
 * results into typed outcomes. Each page operation builds a WebModuleScript and goes through
 * runDecoded, directly or by way of runDropped, to run(), which packs the arguments and starts the
 * call. WebKit later calls finished, which converts the value or error and passes it back through
 * the decoder to the caller's completion. The callbacks hold no pointer to the bridge, so it may
 * be destroyed while a call is in flight and the completion still runs; a completion must not
 * assume that the bridge exists.
 */
#include "editor/WebModuleBridge.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

#include <webkit/webkit.h>

#include <cstring>

namespace penvarro::editor {

namespace {

const platform::Logger& webModuleBridgeLog() {
    static const platform::Logger log{"com.penvarro.editor", "WebBridge"};
    return log;
}

using Answer = WebModuleScript::Answer;

// Gives nullopt for undefined and for values without a JSON form, while a JavaScript null becomes
// a JSON null, so the decoders can tell the two apart. Strings skip the JSON round trip, which
// spares a long document being escaped and parsed again. The value is only borrowed; the caller
// still releases it.
Answer answerFromValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return std::nullopt;
    if (jsc_value_is_string(value)) {
        // As bytes: a plain C string would end at the first U+0000 of the text.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        // g_bytes_get_data may return null for an empty string, and std::string must not be built
        // from a null pointer, so "" stands in and the answer is an empty string, not an absent
        // one.
        nlohmann::json text = std::string(data ? data : "", data ? size : 0);
        if (bytes) g_bytes_unref(bytes);
        return text;
    }
    g_autofree char* jsonText = jsc_value_to_json(value, 0);
    if (!jsonText) return std::nullopt; // functions, symbols: no value the program understands
    // The false turns off exceptions: text that does not parse comes back as a discarded value, so
    // nothing is thrown through WebKit's C callback from here.
    auto parsed = nlohmann::json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// A string variant of well-formed UTF-8 without U+0000, made with one copy of the text (the
// variant takes the copy as it is instead of checking and copying it again).
GVariant* stringVariant(std::string_view text) {
    // The serialized form of a string variant counts its terminator, so "abc" takes 4 bytes. The
    // TRUE below tells GLib to skip validation, which is why the text must already meet the
    // conditions above. g_free releases the buffer once the variant no longer needs it.
    auto* data = static_cast<char*>(g_malloc(text.size() + 1));
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = '\0';
    return g_variant_new_from_data(G_VARIANT_TYPE_STRING, data, text.size() + 1, TRUE, g_free, data);
}

// Carries the completion through WebKit's untyped user data pointer. run() allocates it and
// finished() deletes it.
struct PendingCall {
    std::function<void(platform::Result<Answer, WebBridgeError>)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership back at once, so both the error path and the success path free the record
    // after its completion has run.
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        // Domain, code and message are copied out before the GError is freed; the message may be
        // null and then becomes "".
        WebBridgeError e{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
        g_error_free(error);
        call->done(platform::failure(std::move(e)));
        return;
    }
    // Converted before the unref, because the finish call handed over a reference to the value and
    // the conversion reads from it.
    Answer answer = answerFromValue(value);
    if (value) g_object_unref(value);
    call->done(std::move(answer));
}

} // namespace

WebModuleBridge::WebModuleBridge(WebKitWebView* webView) {
    g_weak_ref_init(&webView_, webView);
}

WebModuleBridge::~WebModuleBridge() {
    g_weak_ref_clear(&webView_);
}

// g_weak_ref_get gives either a strong reference or null in one step, so the view cannot vanish
// between the check and its use. It takes a non-const pointer, which is why the member is mutable.
WebKitWebView* WebModuleBridge::webView() const {
    return static_cast<WebKitWebView*>(g_weak_ref_get(&webView_));
}

void WebModuleBridge::runModuleScript(const std::string& script, const nlohmann::json& arguments,
                                      Completion<Answer> done) const {
    run(WebModuleScript::withRecord(script, arguments), std::move(done));
}

// Has three ways out: no view, an invalid name, or a started call. The first two post the
// completion to the main loop instead of calling it here, so callers see the same order as with a
// real call: this returns first, then the completion runs. Every path that obtained a view must
// release it. The call object is not kept, so it may be a temporary.
void WebModuleBridge::run(const WebModuleScript& call, Completion<Answer> done) const {
    platform::assertMainThread("WebModuleBridge::run");
    // Held until the call ends (WebKit keeps its own reference while the call is in flight).
    WebKitWebView* view = webView();
    if (!view) {
        webModuleBridgeLog().error("WebView deallocated, skipping: {}", platform::pub(call.script));
        // An empty answer counts as success, so runDecoded still passes it to the decoder, which
        // supplies its default.
        platform::dispatchToMain([done = std::move(done)] {
            if (done) done(Answer());
        });
        return;
    }
    if (!call.hasValidNames()) {
        // Names are program constants; a bad one is a programming error, not page input.
        g_object_unref(view);
        platform::dispatchToMain([done = std::move(done)] {
            if (done) done(platform::failure(WebBridgeError{"WebModuleBridge", 0, "Invalid argument name"}));
        });
        return;
    }
    const std::string body = call.functionBody();
    GVariant* arguments = nullptr;
    // A call with neither names nor text passes null for its arguments. Otherwise the dictionary
    // has at most two entries: all named values travel together as one JSON string, and the text
    // travels beside them as a plain string, which keeps a long document out of the JSON. A call
    // with three names and a text thus sends two entries.
    if (!call.names.empty() || call.text) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        if (!call.names.empty()) {
            const std::string json = call.argumentsJSON();
            // The temporary key string lives until the end of the statement, by which time the
            // builder has copied it.
            g_variant_builder_add(&builder, "{sv}", std::string(WebModuleScript::argumentsParameter).c_str(),
                                  g_variant_new_string(json.c_str()));
        }
        if (call.text) {
            g_variant_builder_add(&builder, "{sv}", std::string(WebModuleScript::textParameter).c_str(),
                                  stringVariant(*call.text));
        }
        arguments = g_variant_builder_end(&builder);
    }
    // From here the completion belongs to the record, and the record to the WebKit call until
    // finished() runs; `done` is moved from and must not be used below.
    auto* pending = new PendingCall{std::move(done)};
    // The page's own script world (null world name), the main frame.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), arguments,
                                                   nullptr, nullptr, nullptr, finished, pending);
    g_object_unref(view);
}

// Adapts a typed completion to run(). An error is passed on without decoding, while an absent
// answer does reach the decoder. The lambda given to run() is never empty, even when the caller's
// `done` is, so finished() can call it without a check and the operations can default `done` to
// {}.
template <class T, class Decode>
void WebModuleBridge::runDecoded(const WebModuleScript& call, Completion<T> done, Decode decode) const {
    run(call, [done = std::move(done), decode](Outcome<Answer> outcome) {
        if (!done) return;
        if (!outcome) {
            done(platform::failure(outcome.error()));
            return;
        }
        done(Outcome<T>(decode(*outcome)));
    });
}

// Replaces whatever the page returned with true. Only an error gives a failure, so true also
// arrives when the web view is gone and the script never ran.
void WebModuleBridge::runDropped(const WebModuleScript& call, Done done) const {
    runDecoded<bool>(call, std::move(done), [](const Answer&) { return true; });
}

void WebModuleBridge::beginContentLoad(std::int64_t version, Done done) const {
    runDropped(WebModuleScript::beginContentLoad(version), std::move(done));
}
// `text` has to live only until this returns, since run() copies what it sends into variants. The
// bool is the page's own answer, unlike the constant true of runDropped, so callers should look at
// it as well as at the failure case.
void WebModuleBridge::commitContentLoad(std::string_view text, const std::string& filename, std::int64_t version,
                                        const EditorAppearanceValues& appearance, std::int64_t remaining,
                                        EditorCommitFlags flags, Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::commitContentLoad(text, filename, version, appearance, remaining, flags),
                     std::move(done), WebModuleScript::decodeBool);
}
void WebModuleBridge::appendContentPart(std::string_view part, std::int64_t version, std::int64_t remaining,
                                        Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::appendContentPart(part, version, remaining), std::move(done),
                     WebModuleScript::decodeBool);
}
// The page's string takes the byte path in answerFromValue, so a U+0000 in the document does not
// cut it short before decoding.
void WebModuleBridge::getEditorText(Completion<std::string> done) const {
    runDecoded<std::string>(WebModuleScript::getEditorText(), std::move(done), WebModuleScript::decodeString);
}
void WebModuleBridge::undo(bool fallbackToFileUndo, std::int64_t fileStepTime, Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::undo(fallbackToFileUndo, fileStepTime), std::move(done),
                     WebModuleScript::decodeBool);
}
void WebModuleBridge::redo(bool fallbackToFileUndo, std::int64_t fileStepTime, Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::redo(fallbackToFileUndo, fileStepTime), std::move(done),
                     WebModuleScript::decodeBool);
}
void WebModuleBridge::getSelectionRange(Completion<EditorSelectionRange> done) const {
    runDecoded<EditorSelectionRange>(WebModuleScript::getSelectionRange(), std::move(done),
                                     WebModuleScript::decodeSelectionRange);
}
void WebModuleBridge::getSelectedHTML(Completion<std::string> done) const {
    runDecoded<std::string>(WebModuleScript::getSelectedHTML(), std::move(done), WebModuleScript::decodeString);
}
void WebModuleBridge::setReadOnly(bool readOnly, Done done) const {
    runDropped(WebModuleScript::setReadOnly(readOnly), std::move(done));
}
void WebModuleBridge::focusEditor(Done done) const {
    runDropped(WebModuleScript::focusEditor(), std::move(done));
}
void WebModuleBridge::reloadImages(Done done) const {
    runDropped(WebModuleScript::reloadImages(), std::move(done));
}
void WebModuleBridge::selectAllContent(Done done) const {
    runDropped(WebModuleScript::selectAllContent(), std::move(done));
}
void WebModuleBridge::setNativeScrollPosition(double scrollTop, Done done) const {
    runDropped(WebModuleScript::setNativeScrollPosition(scrollTop), std::move(done));
}
void WebModuleBridge::setSoftWrap(bool enabled, Done done) const {
    runDropped(WebModuleScript::setSoftWrap(enabled), std::move(done));
}
void WebModuleBridge::setSourceMode(bool enabled, Done done) const {
    runDropped(WebModuleScript::setSourceMode(enabled), std::move(done));
}
void WebModuleBridge::setBaseline(const std::string& text, Done done) const {
    runDropped(WebModuleScript::setBaseline(text), std::move(done));
}
void WebModuleBridge::insertText(const std::string& text, std::optional<std::int64_t> from,
                                 std::optional<std::int64_t> to, Done done) const {
    runDropped(WebModuleScript::insertText(text, from, to), std::move(done));
}
// Two levels of absence: a failed outcome means the call went wrong, while a successful outcome
// holding nullopt means there is no position to report.
void WebModuleBridge::posAtCoords(double x, double y, Completion<std::optional<std::int64_t>> done) const {
    runDecoded<std::optional<std::int64_t>>(WebModuleScript::posAtCoords(x, y), std::move(done),
                                            WebModuleScript::decodePosition);
}
void WebModuleBridge::updateWikilinkFiles(const std::vector<WikilinkFileRecord>& files, Done done) const {
    runDropped(WebModuleScript::updateWikilinkFiles(files), std::move(done));
}
void WebModuleBridge::scrollToHeading(const std::string& slug, Done done) const {
    runDropped(WebModuleScript::scrollToHeading(slug), std::move(done));
}
void WebModuleBridge::applyAppearance(const EditorAppearanceValues& appearance, Done done) const {
    runDropped(WebModuleScript::applyAppearance(appearance), std::move(done));
}
// Returns before the page has run the script, so work that depends on the page having handled it
// belongs in `done`.
void WebModuleBridge::enterDiffMode(const std::string& originalText, const std::optional<std::string>& filename,
                                    DiffModeType mode, DiffSource source, Done done) const {
    runDropped(WebModuleScript::enterDiffMode(originalText, filename, mode, source), std::move(done));
}
void WebModuleBridge::exitDiffMode(Done done) const {
    runDropped(WebModuleScript::exitDiffMode(), std::move(done));
}
void WebModuleBridge::updateOriginalText(const std::string& originalText, Done done) const {
    runDropped(WebModuleScript::updateOriginalText(originalText), std::move(done));
}
void WebModuleBridge::setUseCompareWorker(bool enabled, Done done) const {
    runDropped(WebModuleScript::setUseCompareWorker(enabled), std::move(done));
}
void WebModuleBridge::setSearchState(bool enabled, Done done) const {
    runDropped(WebModuleScript::setSearchState(enabled), std::move(done));
}
void WebModuleBridge::updateSearchQuery(const std::string& search, bool caseSensitive, bool regexp, bool wholeWord,
                                        const std::optional<std::string>& replace, std::int64_t generation,
                                        Done done) const {
    runDropped(WebModuleScript::updateSearchQuery(search, caseSensitive, regexp, wholeWord, replace, generation),
               std::move(done));
}
// With an empty `done` the search still runs in the page; only its answer is discarded.
void WebModuleBridge::findNext(Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::findNext(), std::move(done), WebModuleScript::decodeBool);
}
void WebModuleBridge::findPrevious(Completion<bool> done) const {
    runDecoded<bool>(WebModuleScript::findPrevious(), std::move(done), WebModuleScript::decodeBool);
}
// Unlike the find calls, this does not report the page's answer: `done` gets true even if the page
// returned false, so it cannot show whether anything was replaced. The same holds for replaceAll.
void WebModuleBridge::replaceNext(Done done) const {
    runDropped(WebModuleScript::replaceNext(), std::move(done));
}
void WebModuleBridge::replaceAll(Done done) const {
    runDropped(WebModuleScript::replaceAll(), std::move(done));
}

} // namespace penvarro::editor
