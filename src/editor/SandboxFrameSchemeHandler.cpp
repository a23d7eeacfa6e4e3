#include "editor/SandboxFrameSchemeHandler.h"

#include "editor/SchemeURL.h"
#include "editor/URLError.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

#include <webkit/webkit.h>

#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger{"com.penvarro.editor", "SandboxFrame"};
    return logger;
}

std::string hostSourceList() {
    std::string list;
    for (auto host : SandboxFrameSchemeHandler::allowedHosts) {
        if (!list.empty()) list += ' ';
        list += "https://";
        list += host;
    }
    return list;
}

// The process-wide compile slot. Main thread only.
struct CompileSlot {
    enum class State { empty, compiling, succeeded, failed };
    State state = State::empty;
    WebKitUserContentFilter* filter = nullptr; // owned, once succeeded
    GError* error = nullptr;                   // owned, once failed
    std::vector<SandboxFrameSchemeHandler::RuleListCompletion> waiters;
    int compiles = 0;
};

CompileSlot& slot() {
    static CompileSlot s;
    return s;
}

// Calls each completion with the list or the error; both stay valid for the whole round, even
// when a completion empties the slot (freeing the slot's error) or starts a new compile.
void deliver(const std::vector<SandboxFrameSchemeHandler::RuleListCompletion>& completions,
             WebKitUserContentFilter* filter, const GError* error) {
    WebKitUserContentFilter* list = filter ? webkit_user_content_filter_ref(filter) : nullptr;
    GError* failure = (!filter && error) ? g_error_copy(error) : nullptr;
    for (const auto& completion : completions) completion(list, failure);
    if (list) webkit_user_content_filter_unref(list);
    if (failure) g_error_free(failure);
}

void startCompile() {
    auto& s = slot();
    s.state = CompileSlot::State::compiling;
    ++s.compiles;
    SandboxFrameSchemeHandler::compileContentRuleList(
        SandboxFrameSchemeHandler::contentRuleListJSON(), [](WebKitUserContentFilter* filter, const GError* error) {
            auto& s = slot();
            if (filter) {
                s.state = CompileSlot::State::succeeded;
                s.filter = webkit_user_content_filter_ref(filter);
            } else {
                s.state = CompileSlot::State::failed;
                s.error = g_error_copy(error);
            }
            auto waiters = std::move(s.waiters);
            s.waiters.clear();
            deliver(waiters, s.filter, s.error);
        });
}

struct CompileRequest {
    WebKitUserContentFilterStore* store;
    SandboxFrameSchemeHandler::RuleListCompletion completion;
};

void compileFinished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<CompileRequest*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (!filter && !error) error = makeURLGError(URLError::cannotParseResponse);
    request->completion(filter, filter ? nullptr : error);
    if (filter) webkit_user_content_filter_unref(filter);
    if (error) g_error_free(error);
    g_object_unref(request->store);
    delete request;
}

} // namespace

std::optional<std::string> SandboxFrameSchemeHandler::frameHTML(std::string_view url) {
    return SchemeURL::queryItem(url, "html");
}

std::string SandboxFrameSchemeHandler::contentSecurityPolicy() {
    const std::string hosts = hostSourceList();
    return "default-src 'none'; "
           "script-src 'unsafe-inline' " + hosts + "; "
           "style-src 'unsafe-inline' " + hosts + "; "
           "img-src data: blob: https:; "
           "font-src data: https:; "
           "connect-src " + hosts;
}

SchemeResponse SandboxFrameSchemeHandler::serveFrame(std::string_view url) {
    auto html = url.empty() ? std::nullopt : frameHTML(url);
    if (!html) {
        log().error("Bad sandbox-frame URL");
        return SchemeResponse::failure(URLError::badURL);
    }
    SchemeResponse response;
    response.isHTTP = true;
    response.status = 200;
    response.mimeType = "text/html";
    response.textEncoding = "utf-8";
    response.body = std::make_shared<const std::string>(std::move(*html));
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.headers.emplace_back("Content-Length", std::to_string(response.body->size()));
    response.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy());
    return response;
}

std::string SandboxFrameSchemeHandler::contentRuleListJSON() {
    auto rule = [](const std::string& filter, const char* type) {
        return "  {\n"
               "    \"trigger\": {\n"
               "      \"url-filter\": \"" + filter + "\",\n"
               "      \"load-context\": [\"child-frame\"]\n"
               "    },\n"
               "    \"action\": {\n"
               "      \"type\": \"" + type + "\"\n"
               "    }\n"
               "  }";
    };
    std::vector<std::string> rules;
    rules.push_back(rule("^https?://", "block"));
    rules.push_back(rule("^wss?://", "block"));
    for (auto host : allowedHosts) {
        std::string escaped;
        for (char c : host) {
            if (c == '.') escaped += "\\\\."; // a regex-escaped dot, its backslash escaped for JSON
            else escaped += c;
        }
        rules.push_back(rule("^https://" + escaped + "/", "ignore-previous-rules"));
    }
    std::string json = "[\n";
    for (size_t i = 0; i < rules.size(); ++i) {
        json += rules[i];
        json += i + 1 < rules.size() ? ",\n" : "\n";
    }
    json += "]";
    return json;
}

std::filesystem::path SandboxFrameSchemeHandler::contentRuleListStorageFolder() {
    return platform::Paths::cacheDir() / "ContentRuleLists";
}

void SandboxFrameSchemeHandler::compileContentRuleList(const std::string& json, RuleListCompletion completion) {
    auto folder = contentRuleListStorageFolder();
    platform::Paths::ensureFolder(folder);
    auto* request = new CompileRequest{webkit_user_content_filter_store_new(folder.c_str()), std::move(completion)};
    GBytes* source = g_bytes_new(json.data(), json.size());
    std::string identifier(contentRuleListIdentifier);
    webkit_user_content_filter_store_save(request->store, identifier.c_str(), source, nullptr, compileFinished, request);
    g_bytes_unref(source);
}

void SandboxFrameSchemeHandler::prewarmContentRuleList() {
    platform::assertMainThread("SandboxFrameSchemeHandler::prewarmContentRuleList");
    if (slot().state == CompileSlot::State::empty) startCompile();
}

void SandboxFrameSchemeHandler::contentRuleListTask(RuleListCompletion completion) {
    platform::assertMainThread("SandboxFrameSchemeHandler::contentRuleListTask");
    auto& s = slot();
    if (s.state == CompileSlot::State::empty) startCompile();
    switch (s.state) {
    case CompileSlot::State::succeeded:
    case CompileSlot::State::failed: deliver({std::move(completion)}, s.filter, s.error); break;
    default: s.waiters.push_back(std::move(completion)); break;
    }
}

void SandboxFrameSchemeHandler::forgetContentRuleListTask() {
    platform::assertMainThread("SandboxFrameSchemeHandler::forgetContentRuleListTask");
    auto& s = slot();
    if (s.state != CompileSlot::State::failed) return;
    g_clear_error(&s.error);
    s.state = CompileSlot::State::empty;
}

int SandboxFrameSchemeHandler::contentRuleListCompileCount() {
    return slot().compiles;
}

} // namespace penvarro::editor
