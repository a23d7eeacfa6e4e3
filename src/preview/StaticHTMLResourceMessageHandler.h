#pragma once

#include "platform/Result.h"
#include "preview/StaticHTMLResourceProvider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace penvarro::preview {

// Answers the preview page's fetches of its own files: the page posts {"url", "method"} to the
// script message handler "penvarroStaticHTMLResource" and gets back {"status": 200, "ok": true,
// "contentType", "text" | "base64"} or an error message. The handler lives in the preview's own
// script world: the page posts to a stand-in in its world, whose short, measured requests a relay
// posts on (StaticHTMLPreviewScripts), so nothing a page posts is turned into a value here.
// What the relay posts is still read only for its two fields, each measured by its length
// before any of it is copied out, and so are the files they ask for bounded. Files are read and
// encoded on a worker; the main thread only takes the two bounded fields and hands the finished
// reply over, its body as one string made from the text as it is (never through JSON, whose
// escapes made 60 MiB of control characters 360 MiB to parse on the main thread).
class StaticHTMLResourceMessageHandler {
public:
    // What a body asks for: its "url" and "method" when they are text (none otherwise).
    struct Request {
        std::optional<std::string> url;
        std::optional<std::string> method;
    };

    // A finished reply: made on any thread, handed over on the main thread (replyValue).
    struct Answer {
        int status = 200;
        std::string contentType;
        // "text" (the resource as UTF-8 text; empty for HEAD) or "base64" (its bytes in standard
        // Base64, without line breaks).
        std::string bodyKey = "text";
        std::string body;
    };

    static constexpr std::string_view handlerName = "penvarroStaticHTMLResource";
    static constexpr std::string_view invalidRequestMessage = "Invalid local resource request";
    // A "url" or "method" longer than this (in UTF-16 code units, as the page holds it) makes the
    // request invalid.
    static constexpr std::size_t maximumBodyBytes = 1 << 20;
    // Resources larger than this (64 MiB, the image limit) are refused with tooLargeMessage: a
    // reply holds the whole file, twice over as base64.
    static constexpr std::uint64_t maximumResourceBytes = 64ull * 1024 * 1024;
    static constexpr std::string_view tooLargeMessage = "Local resource too large";
    // All replies on their way at once, in every preview, hold at most this many bytes of files;
    // a request that would go beyond it fails with busyMessage (the page may ask again later).
    static constexpr std::uint64_t replyBudgetBytes = 128ull * 1024 * 1024;
    static constexpr std::string_view busyMessage = "Too many local resources are being read at once";

    // A share of the reply budget, given back when the lease ends (moved along with a reply
    // until it has been handed to the page).
    class BudgetLease {
    public:
        BudgetLease() = default;
        ~BudgetLease();
        BudgetLease(BudgetLease&& other) noexcept;
        BudgetLease& operator=(BudgetLease&& other) noexcept;
        BudgetLease(const BudgetLease&) = delete;
        BudgetLease& operator=(const BudgetLease&) = delete;
        // Takes `bytes` of the budget; none when they do not fit beside the replies on their way.
        static std::optional<BudgetLease> take(std::uint64_t bytes);
        // The bytes all leases hold now (tests).
        static std::uint64_t bytesInFlight();

    private:
        std::uint64_t bytes_ = 0;
    };

    explicit StaticHTMLResourceMessageHandler(std::shared_ptr<StaticHTMLResourceProvider> provider);

    const std::shared_ptr<StaticHTMLResourceProvider>& provider() const { return provider_; }

    // The reply to a request whose "url" is `url` (none when it is missing or not text) and whose
    // "method" is `method` (none when missing or not text: "GET"). Fails with the message to
    // send back. Blocking (it reads the file): any thread.
    // `lease`, when given, receives the reply's share of the budget, to be held until the reply
    // has been sent; without one the share is given back on return.
    platform::Result<Answer, std::string> reply(const std::optional<std::string>& url,
                                                const std::optional<std::string>& method,
                                                BudgetLease* lease = nullptr) const;
    // The request a posted body makes; none (an invalid request) when the body is not an object
    // or its "url" or "method" is text longer than maximumBodyBytes. Reads nothing else of the
    // body, and measures each field before it copies it out. Main thread (the value's context).
    static std::optional<Request> request(JSCValue* body);
    // `answer` as the value handed to the page, in `context`: an object of its fields, its body
    // one string made straight from the text. Main thread (the context's).
    static JSCValue* replyValue(JSCContext* context, const Answer& answer);

    // Registers the handler (with reply) on `manager` in the preview's script world, with the
    // page's stand-in and the relay; the manager's messages are answered by this object until
    // uninstall(). The object must outlive the registration.
    void install(WebKitUserContentManager* manager);
    void uninstall(WebKitUserContentManager* manager);

private:
    std::shared_ptr<StaticHTMLResourceProvider> provider_;
};

} // namespace penvarro::preview
