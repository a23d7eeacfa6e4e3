#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct _GError GError;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace penvarro::editor {

// One process-wide compile of a WebKit content rule list (an identifier and its JSON), shared
// by everyone who needs the list: callers during a compile wait for that same compile, a success
// is kept for the life of the process, a failure is kept until a caller forgets it, after which
// the next caller compiles again. Main thread only.
class ContentRuleListSlot {
public:
    // Called once with the compiled list (borrowed: ref it to keep it) or with WebKit's error
    // (then `filter` is null). Always on the main thread, possibly before the call that
    // registered it returns.
    using Completion = std::function<void(WebKitUserContentFilter* filter, const GError* error)>;
    // Starts one compile and calls the completion once with its outcome.
    using Compiler = std::function<void(const std::string& identifier, const std::string& json, Completion)>;

    // A slot for `identifier`; `json` is produced when a compile starts. `compiler` defaults
    // to compile().
    ContentRuleListSlot(std::string identifier, std::function<std::string()> json, Compiler compiler = {});
    ContentRuleListSlot(const ContentRuleListSlot&) = delete;
    ContentRuleListSlot& operator=(const ContentRuleListSlot&) = delete;
    ~ContentRuleListSlot();

    const std::string& identifier() const { return identifier_; }

    // Starts the compile if the slot is empty; otherwise does nothing.
    void prewarm();
    // Waits for the compile (starting it if the slot is empty).
    void task(Completion completion);
    // Empties the slot after a failed compile. Does nothing while a compile runs or after a
    // success.
    void forget();

    // Replaces the compiler and empties the slot (tests). A compile in flight is abandoned: its
    // outcome and its waiters are dropped.
    void resetForTesting(Compiler compiler);

    // Compiles `json` under `identifier` with a WebKitUserContentFilterStore whose storage lies
    // in storageFolder(); completes with the list or the error (a URLError
    // "cannotParseResponse" when WebKit gives neither).
    static void compile(const std::string& identifier, const std::string& json, Completion completion);
    // Where WebKit keeps compiled lists: <cache dir>/ContentRuleLists.
    static std::filesystem::path storageFolder();

private:
    enum class State { empty, compiling, succeeded, failed };

    void start();
    void finished(WebKitUserContentFilter* filter, const GError* error);

    std::string identifier_;
    std::function<std::string()> json_;
    Compiler compiler_;
    State state_ = State::empty;
    WebKitUserContentFilter* filter_ = nullptr; // owned, once succeeded
    GError* error_ = nullptr;                   // owned, once failed
    std::vector<Completion> waiters_;
    // Distinguishes the compile in flight from one abandoned by resetForTesting.
    unsigned generation_ = 0;
};

} // namespace penvarro::editor
