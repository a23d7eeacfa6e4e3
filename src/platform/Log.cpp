/*
 * Turns a log call into one line of text and sends it two ways: to each live capture, then to
 * GLib's structured log. Captures register themselves in a list guarded by one mutex, while an
 * atomic count lets the enabled check skip that lock. A live capture also switches on Debug and
 * Info, so messages GLib would drop still get formatted and recorded.
 */
#include "platform/Log.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace penvarro::platform {

namespace {

std::mutex& capturesMutex() {
    static std::mutex m;
    return m;
}

// Built on first use, like its mutex, so a logger or capture that runs during static
// initialization finds it ready. The pointers are borrowed: each capture adds itself when
// constructed and removes itself when destroyed.
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> list;
    return list;
}

// How many captures exist; read without the mutex by the enabled check.
std::atomic<int> captureCount{0};

bool showPrivate() {
    const char* v = std::getenv("PENVARRO_LOG_PRIVATE");
    return v && std::string_view(v) == "1";
}

GLogLevelFlags glibLevel(LogLevel level) {
    // Error maps to WARNING and Fault to CRITICAL: GLib's own ERROR level aborts the process.
    switch (level) {
    case LogLevel::Debug: return G_LOG_LEVEL_DEBUG;
    case LogLevel::Info: return G_LOG_LEVEL_INFO;
    case LogLevel::Default: return G_LOG_LEVEL_MESSAGE;
    case LogLevel::Error: return G_LOG_LEVEL_WARNING;
    case LogLevel::Fault: return G_LOG_LEVEL_CRITICAL;
    }
    return G_LOG_LEVEL_MESSAGE;
}

// In the syslog scale a smaller number is more severe, so Debug gives 7 and Fault gives 2.
const char* syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "7";
    case LogLevel::Info: return "6";
    case LogLevel::Default: return "5";
    case LogLevel::Error: return "4";
    case LogLevel::Fault: return "2";
    }
    return "5";
}

} // namespace

namespace detail {

// Scans once from left to right and never rescans argument text, so braces inside an argument stay
// as they are. With the single argument "a", "{{{}}} {}" becomes "{a} {}": "{{" gives "{", "{}"
// takes the argument, "}}" gives "}", and the last "{}" stays because no argument is left. Surplus
// arguments are ignored.
std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args, bool showPrivate) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
        } else if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
            out += '}';
            ++i;
        } else if (c == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            if (next < args.size()) {
                const LogArg& a = args[next++];
                out += (a.isPrivate && !showPrivate) ? std::string("<private>") : a.text;
            } else {
                out += "{}";
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace detail

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::verboseEnabled(LogLevel level) const {
    if (captureCount.load(std::memory_order_acquire) > 0) return true;
    // The same test GLib's default writer makes before dropping a debug or info message.
    return !g_log_writer_default_would_drop(glibLevel(level), subsystem_.c_str());
}

void Logger::write(LogLevel level, std::string_view format, const std::vector<detail::LogArg>& args) const {
    std::string message = detail::formatLogMessage(format, args, showPrivate());
    {
        // Held for the whole loop, so a capture being destroyed on another thread waits in its
        // destructor until its pointer is no longer in use. The mutex is not recursive: record()
        // must not log. It takes the capture's own mutex second, and that order must stay.
        std::lock_guard lock(capturesMutex());
        if (!captures().empty()) {
            LogLine line{level, subsystem_, category_, message};
            for (LogCapture* c : captures()) c->record(line);
        }
    }
    // The category leads the text so that plain stderr output stays readable (unless the
    // message already opens with its own bracketed tag); journald also gets it as its own field.
    std::string text = !message.empty() && message.front() == '[' ? message : "[" + category_ + "] " + message;
    // A length of -1 tells GLib the value ends at its null byte, so text after an embedded null is
    // not passed on. The fields borrow their pointers from strings that outlive the call below.
    const GLogField fields[] = {
        {"GLIB_DOMAIN", subsystem_.c_str(), -1},
        {"PRIORITY", syslogPriority(level), -1},
        {"MESSAGE", text.c_str(), -1},
        {"CATEGORY", category_.c_str(), -1},
    };
    g_log_structured_array(glibLevel(level), fields, G_N_ELEMENTS(fields));
}

LogCapture::LogCapture() {
    std::lock_guard lock(capturesMutex());
    captures().push_back(this);
    captureCount.fetch_add(1, std::memory_order_release);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(capturesMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    captureCount.fetch_sub(1, std::memory_order_release);
}

void LogCapture::record(const LogLine& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<LogLine> LogCapture::lines(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<LogLine> out;
    for (const auto& l : lines_) {
        if (l.category == category) out.push_back(l);
    }
    return out;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.message.find(text) != std::string::npos; });
}

bool LogCapture::contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.level == level && l.message.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace penvarro::platform
