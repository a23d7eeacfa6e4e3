#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Structured logging by subsystem and category over g_log_structured.
//
// Each source file declares its logger once, in its anonymous namespace, named after the file
// (the tested build compiles several files of a folder as one, so file-local names must differ):
//
//   const platform::Logger& editorMessageHandlerLog() {
//       static const platform::Logger log{"com.penvarro.editor", "MessageHandler"};
//       return log;
//   }
//
//   editorMessageHandlerLog().error("Unknown module: {}", platform::pub(name));
//   editorMessageHandlerLog().info("[EditorView] Loading: {}", platform::priv(path));
//
// "{}" takes the next argument ("{{" and "}}" are literal braces). Arguments wrapped in
// priv() are shown as "<private>" unless PENVARRO_LOG_PRIVATE=1; arguments wrapped in pub()
// and unwrapped arguments are shown as they are. Paths, document text and anything the user
// typed belong in priv().

namespace penvarro::platform {

// Severity, lowest first. `Default` is the ordinary "notice" level.
enum class LogLevel { Debug, Info, Default, Error, Fault };

// An argument shown as it is.
template <class T>
struct PublicArg {
    const T& value;
};
// An argument shown as "<private>" unless PENVARRO_LOG_PRIVATE=1.
template <class T>
struct PrivateArg {
    const T& value;
};

// Marks a log argument as public.
template <class T>
PublicArg<T> pub(const T& value) {
    return {value};
}
// Marks a log argument as private.
template <class T>
PrivateArg<T> priv(const T& value) {
    return {value};
}

// One message as it was logged (what LogCapture records).
struct LogLine {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message; // with private arguments already replaced as configured
};

namespace detail {

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};

// Text for one argument. Strings as they are, bool as true/false, enums as their number,
// paths without quotes, optionals as their value or "nil", anything else through operator<<.
template <class T>
std::string toLogString(const T& v) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_same_v<U, char>) {
        return std::string(1, v);
    } else if constexpr (std::is_same_v<std::remove_cv_t<T>, const char*> ||
                         std::is_same_v<std::remove_cv_t<T>, char*>) {
        return v ? std::string(v) : std::string("(null)");
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return std::string(std::string_view(v));
    } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
        return v.string();
    } else if constexpr (std::is_enum_v<U>) {
        return std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<U>>(v)));
    } else if constexpr (requires {
                             v.has_value();
                             *v;
                         }) {
        return v.has_value() ? toLogString(*v) : std::string("nil");
    } else if constexpr (Streamable<U>) {
        std::ostringstream s;
        s << v;
        return s.str();
    } else {
        static_assert(sizeof(U) == 0, "no log text for this type: give it an operator<<");
    }
}

struct LogArg {
    std::string text;
    bool isPrivate = false;
};

template <class T>
LogArg toLogArg(const T& v) {
    return {toLogString(v), false};
}
template <class T>
LogArg toLogArg(const PublicArg<T>& v) {
    return {toLogString(v.value), false};
}
template <class T>
LogArg toLogArg(const PrivateArg<T>& v) {
    return {toLogString(v.value), true};
}

// Fills "{}" placeholders; private arguments become "<private>" unless `showPrivate`.
std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args, bool showPrivate);

} // namespace detail

// A logger for one subsystem ("com.penvarro.app", "com.penvarro.editor") and category.
// Cheap to copy; safe to use from any thread.
class Logger {
public:
    // A logger writing to `subsystem` (the GLib log domain) with the CATEGORY field `category`.
    Logger(std::string subsystem, std::string category);

    // The subsystem given at construction.
    const std::string& subsystem() const { return subsystem_; }
    // The category given at construction.
    const std::string& category() const { return category_; }

    // True when a message at `level` would be written somewhere: Default and above always;
    // Debug and Info only while a LogCapture exists or when GLib would show them (G_MESSAGES_DEBUG
    // naming this subsystem or "all"). The arguments of a message nobody sees are never formatted.
    bool enabled(LogLevel level) const { return level >= LogLevel::Default || verboseEnabled(level); }

    // Logs at `level`.
    template <class... Args>
    void log(LogLevel level, std::string_view format, const Args&... args) const {
        if (!enabled(level)) return;
        write(level, format, std::vector<detail::LogArg>{detail::toLogArg(args)...});
    }
    // Logs at Debug (shown on stderr only with G_MESSAGES_DEBUG set).
    template <class... Args>
    void debug(std::string_view format, const Args&... args) const {
        log(LogLevel::Debug, format, args...);
    }
    // Logs at Info.
    template <class... Args>
    void info(std::string_view format, const Args&... args) const {
        log(LogLevel::Info, format, args...);
    }
    // Logs at Default (the ordinary "notice" level).
    template <class... Args>
    void notice(std::string_view format, const Args&... args) const {
        log(LogLevel::Default, format, args...);
    }
    // Logs at Error.
    template <class... Args>
    void error(std::string_view format, const Args&... args) const {
        log(LogLevel::Error, format, args...);
    }
    // Logs at Fault (a bug or a broken invariant).
    template <class... Args>
    void fault(std::string_view format, const Args&... args) const {
        log(LogLevel::Fault, format, args...);
    }

private:
    bool verboseEnabled(LogLevel level) const;
    void write(LogLevel level, std::string_view format, const std::vector<detail::LogArg>& args) const;

    std::string subsystem_;
    std::string category_;
};

// Records every message logged (from any thread) while it exists; for tests.
//   platform::LogCapture capture;
//   doSomething();
//   EXPECT_TRUE(capture.contains("Unknown module"));
class LogCapture {
public:
    // Starts capturing. Captures may nest; each sees every message.
    LogCapture();
    // Stops capturing.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // All captured lines, oldest first.
    std::vector<LogLine> lines() const;
    // The captured lines of one category.
    std::vector<LogLine> lines(std::string_view category) const;
    // True when some captured message contains `text`.
    bool contains(std::string_view text) const;
    // True when some captured message of `level` contains `text`.
    bool contains(LogLevel level, std::string_view text) const;
    // Forgets what was captured so far.
    void clear();

    // Called by Logger for every message.
    void record(const LogLine& line);

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

} // namespace penvarro::platform
