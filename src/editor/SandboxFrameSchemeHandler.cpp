#include "editor/SandboxFrameSchemeHandler.h"

#include "editor/ContentRuleListSlot.h"
#include "editor/SchemeURL.h"
#include "editor/URLError.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

#include <webkit/webkit.h>

#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& sandboxFrameSchemeHandlerLog() {
    static const platform::Logger log{"com.penvarro.editor", "SandboxFrame"};
    return log;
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

ContentRuleListSlot& slot() {
    static ContentRuleListSlot s(std::string(SandboxFrameSchemeHandler::contentRuleListIdentifier),
                                 SandboxFrameSchemeHandler::contentRuleListJSON);
    return s;
}

} // namespace

std::optional<std::string> SandboxFrameSchemeHandler::frameHTML(std::string_view url) {
    return SchemeURL::queryItem(url, "html");
}

// Pictures come only through the image loader's frame host, which decodes them where memory is
// bounded (the page rewrites a fragment's data: and https: pictures to it): a picture WebKit
// decoded itself could take the web process to gigabytes, whatever its file says.
std::string SandboxFrameSchemeHandler::contentSecurityPolicy() {
    const std::string hosts = hostSourceList();
    return "default-src 'none'; "
           "script-src 'unsafe-inline' " +
           hosts +
           "; "
           "style-src 'unsafe-inline' " +
           hosts +
           "; "
           "img-src image-loader://frame; "
           "font-src data: https:; "
           "connect-src " +
           hosts;
}

SchemeResponse SandboxFrameSchemeHandler::serveFrame(std::string_view url) {
    auto html = url.empty() ? std::nullopt : frameHTML(url);
    if (!html) {
        sandboxFrameSchemeHandlerLog().error("Bad sandbox-frame URL");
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
               "      \"url-filter\": \"" +
               filter +
               "\",\n"
               "      \"load-context\": [\"child-frame\"]\n"
               "    },\n"
               "    \"action\": {\n"
               "      \"type\": \"" +
               type +
               "\"\n"
               "    }\n"
               "  }";
    };
    std::vector<std::string> rules;
    rules.push_back(rule("^https?://", "block"));
    rules.push_back(rule("^wss?://", "block"));
    for (auto host : allowedHosts) {
        std::string escaped;
        for (char c : host) {
            if (c == '.')
                escaped += "\\\\."; // a regex-escaped dot, its backslash escaped for JSON
            else
                escaped += c;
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

void SandboxFrameSchemeHandler::prewarmContentRuleList() {
    slot().prewarm();
}

void SandboxFrameSchemeHandler::contentRuleListTask(RuleListCompletion completion) {
    slot().task(std::move(completion));
}

void SandboxFrameSchemeHandler::forgetContentRuleListTask() {
    slot().forget();
}

int SandboxFrameSchemeHandler::contentRuleListCompileCount() {
    return slot().compileCount();
}

} // namespace penvarro::editor
