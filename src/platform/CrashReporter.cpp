/*
 * Keeps recent breadcrumbs in a fixed ring in memory and, on a fatal signal, writes them with the
 * signal and the stack to a text report that is later read back as a JSON event. start() prepares
 * the folder and header text while allocation is still allowed, then publishes the reporter and
 * installs the handlers, in that order. The handler writes under a partial name and renames at the
 * end, so a leftover partial file marks a report that was cut short. The writer and parseReport
 * share one line format and must change together. Sample rates, channel configuration and event
 * scrubbing are handled here as well.
 */
#include "platform/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <glib.h>

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/UTF8.h"

namespace penvarro::platform {

namespace {

const Logger& crashReporterLog() {
    static const Logger log{"com.penvarro.app", "CrashReporter"};
    return log;
}

// Compared as the whole first line of a report, so changing it makes reports already on disk count
// as malformed and be deleted.
constexpr std::string_view kReportMagic = "penvarro-crash-report 1";
constexpr std::string_view kReportSuffix = ".crash";
constexpr std::string_view kPartialPrefix = ".partial-";
// 1,048,576 bytes, checked against the file's size before its content is read into memory.
constexpr std::size_t kMaximumReportBytes = 1 << 20;
constexpr int kMaximumFrames = 64;
// Each signal here needs its case in signalName, or its event is titled "SIGNAL".
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// A signal handler gets no context argument, so it finds its reporter here. Null means no report
// is written and the signal just takes its default course.
std::atomic<const CrashReporter*> activeReporter{nullptr};
// Set by the first fatal signal and never cleared, so a fault inside the report writer does not
// start a second report.
std::atomic<bool> handlingFatalSignal{false};

void appendEscaped(std::string& out, std::string_view text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void appendValue(std::string& out, const CrashBreadcrumbValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendEscaped(out, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*number);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        const double d = std::get<double>(value);
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(d)) {
            out += "null";
        } else {
            char buffer[32];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
            out.append(buffer, result.ptr);
        }
    }
}

double nowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The integer division cuts to whole milliseconds: 234,567,000 ns becomes 234, then 0.234 s.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000000) / 1000.0;
}

// Async-signal-safe output helpers.
void writeAll(int fd, const char* data, std::size_t length) noexcept {
    // write() may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error drops the rest, as a signal handler has nobody
    // to tell.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) noexcept {
    writeAll(fd, text, std::strlen(text));
}

// Fills the buffer from its end, lowest digit first: 255 in base 16 gives 'f' and 'f'. The loop
// body runs at least once, so 0 is written as "0". A 64-bit value takes up to 20 digits in base 10
// and 16 in base 16; a much smaller base would not fit the buffer.
void writeUnsigned(int fd, std::uint64_t value, int base) noexcept {
    char buffer[24];
    int i = sizeof buffer;
    do {
        const int digit = static_cast<int>(value % base);
        buffer[--i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    writeAll(fd, buffer + i, sizeof buffer - i);
}

void writeSigned(int fd, std::int64_t value) noexcept {
    if (value < 0) {
        writeAll(fd, "-", 1);
        // The smallest 64-bit value has no positive counterpart, so 1 is added before negating and
        // again after the cast: -5 becomes 4, then 5.
        writeUnsigned(fd, static_cast<std::uint64_t>(-(value + 1)) + 1, 10);
    } else {
        writeUnsigned(fd, static_cast<std::uint64_t>(value), 10);
    }
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "SIGNAL";
    }
}

void fatalSignalHandler(int signal, siginfo_t* info, void*) {
    // exchange returns the old value, so just the first caller gets false and writes the report.
    if (!handlingFatalSignal.exchange(true)) {
        if (const CrashReporter* reporter = activeReporter.load()) {
            reporter->writeSignalReport(signal, info ? info->si_code : 0,
                                        info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
        }
    }
    // Die of the same signal, so the parent and core dumps see the real cause.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process by the default action once the handler returns.
    raise(signal);
}

void installSignalHandlers() {
    // A stack of its own, so a stack overflow still leaves a report.
    static std::vector<char> alternateStack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    // The kernel keeps this address, which is why the buffer is static. sigaltstack registers it
    // for the calling thread alone.
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);
    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* frames[2];
    backtrace(frames, 2);
    for (int signal : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = fatalSignalHandler;
        // SA_SIGINFO passes the fault address to the handler; without SA_ONSTACK the alternate
        // stack would not be used.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The whole text must be the number: an empty text, "12x" or a value beyond 64 bits gives none, so
// a damaged line is not half read.
std::optional<std::int64_t> parseInteger(std::string_view text, int base = 10) {
    std::int64_t value = 0;
    if (base == 16 && startsWith(text, "0x")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Unsigned, unlike parseInteger, since an address may use the top bit. The "0x" is required, and
// "0x" with no digits gives none.
std::optional<std::uint64_t> parseAddress(std::string_view text) {
    if (!startsWith(text, "0x")) return std::nullopt;
    text.remove_prefix(2);
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string hexAddress(std::uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// The report as an event; none when it is not a complete report of ours.
std::optional<nlohmann::json> parseReport(const std::string& content) {
    std::istringstream stream(content);
    std::string line;
    if (!std::getline(stream, line) || line != kReportMagic) return std::nullopt;
    // Signal and time must be present at the end; the others may be missing. When a single-valued
    // line is repeated the last one counts, while breadcrumbs and frames add up.
    std::optional<std::int64_t> signal, code, time;
    std::optional<std::uint64_t> address, imageBase;
    std::string release, environment, image;
    nlohmann::json breadcrumbs = nlohmann::json::array();
    nlohmann::json frames = nlohmann::json::array();
    bool ended = false;
    while (std::getline(stream, line)) {
        if (ended) return std::nullopt; // nothing may follow the end
        const auto space = line.find(' ');
        // Without a space the find result is npos and the key is the whole line. "signal 11"
        // splits into "signal" and "11".
        const std::string_view key = std::string_view(line).substr(0, space);
        const std::string_view value = space == std::string::npos ? std::string_view()
                                                                  : std::string_view(line).substr(space + 1);
        if (key == "end" && space == std::string::npos) {
            ended = true;
        } else if (key == "signal") {
            signal = parseInteger(value);
            if (!signal) return std::nullopt;
        } else if (key == "code") {
            code = parseInteger(value);
            if (!code) return std::nullopt;
        } else if (key == "time") {
            time = parseInteger(value);
            if (!time) return std::nullopt;
        } else if (key == "address") {
            address = parseAddress(value);
            if (!address) return std::nullopt;
        } else if (key == "release") {
            release = value;
        } else if (key == "environment") {
            environment = value;
        } else if (key == "image") {
            // "image <base> <file name>"
            const auto gap = value.find(' ');
            imageBase = parseAddress(value.substr(0, gap));
            if (!imageBase || gap == std::string_view::npos) return std::nullopt;
            // Everything after the first gap is the name, so a file name with spaces survives.
            image = value.substr(gap + 1);
        } else if (key == "breadcrumb") {
            // With exceptions turned off, bad JSON comes back as a discarded value. One bad
            // breadcrumb rejects the whole report.
            auto crumb = nlohmann::json::parse(value, nullptr, false);
            if (crumb.is_discarded() || !crumb.is_object()) return std::nullopt;
            breadcrumbs.push_back(std::move(crumb));
        } else if (key == "frame") {
            auto frame = parseAddress(value);
            if (!frame) return std::nullopt;
            frames.push_back({{"instruction_addr", hexAddress(*frame)}});
        } else {
            // An unknown key rejects the report, so a new kind of line in the writer needs a
            // branch here first.
            return std::nullopt;
        }
    }
    // Release, environment and image name were taken as raw bytes. The UTF-8 check covers them,
    // because nlohmann::json throws by default when it dumps a string that is not valid UTF-8.
    if (!ended || !signal || !time || !isUTF8Text(content)) return std::nullopt;

    // The text belongs to us until g_free. Its 36 characters lose four dashes, leaving 32 hex
    // digits as the event id.
    char* uuid = g_uuid_string_random();
    std::string eventID;
    for (const char* c = uuid; *c; ++c)
        if (*c != '-') eventID.push_back(*c);
    g_free(uuid);

    // Stack traces list the innermost frame last.
    std::reverse(frames.begin(), frames.end());
    nlohmann::json exception = {
        {"type", signalName(static_cast<int>(*signal))},
        {"value", "Fatal signal " + std::to_string(*signal)},
        {"mechanism",
         {{"type", "signalhandler"},
          {"handled", false},
          {"meta",
           {{"signal",
             {{"number", *signal}, {"code", code.value_or(0)}, {"name", signalName(static_cast<int>(*signal))}}}}}}},
        {"stacktrace", {{"frames", frames}}},
    };
    if (address) exception["mechanism"]["data"] = {{"fault_address", hexAddress(*address)}};
    nlohmann::json event = {
        {"event_id", eventID},
        {"timestamp", *time},
        {"platform", "native"},
        {"level", "fatal"},
        {"release", release},
        {"environment", environment},
        {"exception", {{"values", nlohmann::json::array({exception})}}},
        {"breadcrumbs", {{"values", breadcrumbs}}},
        {"contexts", {{"os", {{"name", "Linux"}}}}},
    };
    // Frames hold absolute addresses, so the load address is needed to turn them into offsets
    // within the program file.
    if (imageBase)
        event["debug_meta"] = {
            {"images",
             nlohmann::json::array({{{"type", "elf"}, {"code_file", image}, {"image_addr", hexAddress(*imageBase)}}})}};
    return event;
}

// The main program's load address and file name (not its path: paths stay on the machine).
std::pair<std::uintptr_t, std::string> mainImage() {
    std::ifstream maps("/proc/self/maps");
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {0, {}};
    std::string line;
    while (std::getline(maps, line)) {
        // The kernel lists mappings by rising address, so the first line that ends with the
        // program's path holds its lowest one. From "55d0c0a00000-55d0c0a21000 …" the text before
        // the dash is read as the base.
        if (!endsWith(line, executable.string())) continue;
        std::uint64_t base = 0;
        const auto dash = line.find('-');
        std::from_chars(line.data(), line.data() + dash, base, 16);
        return {static_cast<std::uintptr_t>(base), executable.filename().string()};
    }
    // A base of 0 tells start() to leave the image line out of the header.
    return {0, {}};
}

} // namespace

// One breadcrumb's place in the ring. For breadcrumb n the sequence is 2n + 1 during the write and
// 2n + 2 when complete: 7, then 8, for n = 3. A reader can thus tell a finished slot from a
// half-written one and also from one already reused by a later breadcrumb. A fresh slot holds 0,
// which matches no breadcrumb. The text has no terminator; length bounds it.
struct CrashReporter::Slot {
    std::atomic<std::uint64_t> sequence{0};
    std::uint32_t length = 0;
    char text[kBreadcrumbBytes];
};

// Takes a JSON number or a string that is a number from end to end; booleans, null and texts such
// as "0.25x" give none. The range is left to the caller, and so is NaN, which from_chars accepts
// as text.
std::optional<float> parseSampleRate(const nlohmann::json& value) {
    if (value.is_number_integer()) return static_cast<float>(value.get<std::int64_t>());
    if (value.is_number()) return static_cast<float>(value.get<double>());
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    // from_chars is the C locale's reading and accepts no leading blank.
    float rate = 0;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return rate;
}

float sampleRateForKey(const CrashReportingInfo& info, const std::string& key, float fallback) {
    const auto found = info.find(key);
    if (found == info.end()) return fallback;
    const auto rate = parseSampleRate(found->second);
    // A rate outside 0 to 1 is replaced by the fallback, not clamped: 1.5 does not become 1. Both
    // ends are allowed.
    if (!rate || std::isnan(*rate) || *rate < 0.0f || *rate > 1.0f) return fallback;
    return *rate;
}

CrashReportingConfiguration CrashReportingConfiguration::fromEnvironment(
    const std::map<std::string, std::string>& environment, const CrashReportingInfo& info) {
    CrashReportingConfiguration config;
    const auto channel = environment.find(kCrashDiagnosticsChannelVariable);
    // Just the exact value "beta" counts. A missing variable or another spelling keeps the default
    // channel and uses the production rate.
    if (channel != environment.end() && channel->second == "beta") {
        config.channel = CrashReportingChannel::beta;
        config.environment = "beta";
        config.profileAppStarts = true;
        config.profilingSessionSampleRate = sampleRateForKey(info, kCrashProfilingBetaSampleRateKey, 0.25f);
    } else {
        config.profilingSessionSampleRate = sampleRateForKey(info, kCrashProfilingProductionSampleRateKey, 0.05f);
    }
    return config;
}

CrashBreadcrumbData CrashReportingConfiguration::breadcrumbData() const {
    return {
        {"channel", std::string(crashReportingChannelRawValue(channel))},
        {"metricKit", enableMetricKit},
        {"captureFailedRequests", captureFailedRequests},
        {"profileAppStarts", profileAppStarts},
        {"profilingSampleRate", static_cast<double>(profilingSessionSampleRate)},
    };
}

nlohmann::json scrubCrashEvent(nlohmann::json event) {
    // Erasing by key throws on a JSON value that is not an object, so such an event goes back
    // unchanged.
    if (!event.is_object()) return event;
    event.erase("user");
    auto request = event.find("request");
    if (request != event.end() && request->is_object()) request->erase("headers");
    return event;
}

CrashReporter::CrashReporter() : slots_(new Slot[kBreadcrumbCapacity]) {}

CrashReporter::~CrashReporter() {
    const CrashReporter* self = this;
    // Clears the pointer only if it still names this reporter, so one started later stays active.
    // The signal handlers remain installed and, finding null, go straight to the default action.
    activeReporter.compare_exchange_strong(self, nullptr);
}

CrashReporter& CrashReporter::shared() {
    // Never destroyed: the signal handler may run during exit.
    static CrashReporter* reporter = new CrashReporter();
    return *reporter;
}

bool CrashReporter::start(Options options) {
    options_ = std::move(options);
    const bool folderReady = !options_.reportsFolder.empty() && Paths::ensureFolder(options_.reportsFolder);
    // A missing folder does not stop the reporter: breadcrumbs are still recorded, but no handlers
    // are installed and the result is false.
    if (!folderReady) {
        crashReporterLog().error("Cannot create the crash report folder: {}", priv(options_.reportsFolder));
    } else {
        ::chmod(options_.reportsFolder.c_str(), 0700);
    }
    // Kept as plain text because the signal handler can copy it without allocating. Empty text
    // makes writeSignalReport return at once.
    folderText_ = folderReady ? options_.reportsFolder.string() : std::string();
    const auto [imageBase, imageName] = mainImage();
    std::string header(kReportMagic);
    // Release and environment each fill one line of the report, so neither may contain a line
    // break.
    header += "\nrelease " + options_.release + "\nenvironment " + options_.environment + "\n";
    if (imageBase != 0) header += "image " + hexAddress(imageBase) + " " + imageName + "\n";
    headerText_ = std::move(header);
    started_.store(true, std::memory_order_release);
    if (folderReady && options_.installSignalHandlers) {
        // Published before the handlers go in, and after the header is ready, so even the first
        // signal finds a complete reporter.
        activeReporter.store(this);
        installSignalHandlers();
    }
    return folderReady;
}

void CrashReporter::addBreadcrumb(std::string_view category, std::string_view message, const CrashBreadcrumbData& data,
                                  std::string_view level, std::string_view type) {
    std::string line;
    line.reserve(160);
    char time[32];
    auto end = std::to_chars(time, time + sizeof time, nowSeconds()).ptr;
    line += "{\"timestamp\":";
    line.append(time, end);
    line += ",\"level\":";
    appendEscaped(line, level);
    line += ",\"category\":";
    appendEscaped(line, category);
    line += ",\"type\":";
    appendEscaped(line, type);
    line += ",\"message\":";
    appendEscaped(line, message);
    // Marks where to cut if the data makes the line too long. The data is then replaced as a
    // whole, because cutting inside it would leave invalid JSON.
    const std::size_t withoutData = line.size();
    line += ",\"data\":{";
    bool first = true;
    for (const auto& [key, value] : data) {
        if (!first) line.push_back(',');
        first = false;
        appendEscaped(line, key);
        line.push_back(':');
        appendValue(line, value);
    }
    line += "}}";
    if (line.size() > kBreadcrumbBytes) {
        line.resize(withoutData);
        line += ",\"data\":{\"truncated\":true}}";
        if (line.size() > kBreadcrumbBytes) return; // a category or message this long is a bug
    }

    // A sequence lock per slot: odd while written, so a reader (the signal handler among
    // them) skips a slot it would see half-written.
    const std::uint64_t n = next_.fetch_add(1, std::memory_order_relaxed);
    // The counter only grows, so the newest breadcrumb takes the place of the oldest once the ring
    // is full.
    Slot& slot = slots_[n % kBreadcrumbCapacity];
    slot.sequence.store(2 * n + 1, std::memory_order_relaxed);
    // Keeps the text below from becoming visible before the odd number does.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(slot.text, line.data(), line.size());
    slot.length = static_cast<std::uint32_t>(line.size());
    // The release order pairs with the readers' acquire load: whoever sees this even number also
    // sees the text and length.
    slot.sequence.store(2 * n + 2, std::memory_order_release);
}

std::vector<CrashBreadcrumb> CrashReporter::breadcrumbs() const {
    std::vector<CrashBreadcrumb> result;
    const std::uint64_t end = next_.load(std::memory_order_acquire);
    // Only the last kBreadcrumbCapacity numbers can still be in the ring. With room for 100 and
    // 105 written, the loop covers 5 to 104, oldest first.
    const std::uint64_t begin = end > kBreadcrumbCapacity ? end - kBreadcrumbCapacity : 0;
    std::string text;
    for (std::uint64_t n = begin; n < end; ++n) {
        const Slot& slot = slots_[n % kBreadcrumbCapacity];
        if (slot.sequence.load(std::memory_order_acquire) != 2 * n + 2) continue;
        // The length may be changing under a concurrent write, so it is clamped before use; the
        // check after the copy then decides whether the text counts.
        text.assign(slot.text, std::min<std::size_t>(slot.length, kBreadcrumbBytes));
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed number means the slot was rewritten during the copy, and the copy is dropped.
        if (slot.sequence.load(std::memory_order_relaxed) != 2 * n + 2) continue;
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded()) continue;
        result.push_back({json.value("timestamp", 0.0), json.value("level", ""), json.value("category", ""),
                          json.value("type", ""), json.value("message", ""),
                          json.value("data", nlohmann::json::object())});
    }
    return result;
}

void CrashReporter::writeSignalReport(int signal, int code, std::uintptr_t address) const noexcept {
    if (folderText_.empty()) return;
    // Paths are built in fixed buffers: no allocation in a signal handler.
    char partial[4096];
    char final[4096];
    const std::size_t folderLength = folderText_.size();
    // The longest name adds a slash, two numbers of up to 20 digits, a dash, ".crash" and the
    // terminator, 49 bytes in all, so 64 spare bytes are enough. A longer folder path gives no
    // report.
    if (folderLength + 64 >= sizeof partial) return;
    std::memcpy(partial, folderText_.data(), folderLength);
    std::memcpy(final, folderText_.data(), folderLength);
    // Digits are made by hand since snprintf is not on the list of async-signal-safe functions.
    auto appendNumber = [](char* buffer, std::size_t& at, std::uint64_t value) {
        char digits[24];
        int i = sizeof digits;
        do {
            digits[--i] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (i < static_cast<int>(sizeof digits)) buffer[at++] = digits[i++];
    };
    const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::size_t at = folderLength;
    partial[at++] = '/';
    std::memcpy(partial + at, kPartialPrefix.data(), kPartialPrefix.size());
    at += kPartialPrefix.size();
    appendNumber(partial, at, pid);
    partial[at] = '\0';
    at = folderLength;
    final[at++] = '/';
    // Seconds and process id together make a name such as "1700000000-4242.crash".
    appendNumber(final, at, static_cast<std::uint64_t>(now.tv_sec));
    final[at++] = '-';
    appendNumber(final, at, pid);
    std::memcpy(final + at, kReportSuffix.data(), kReportSuffix.size());
    at += kReportSuffix.size();
    final[at] = '\0';

    // O_TRUNC empties a partial file left under the same process id, O_NOFOLLOW refuses a symbolic
    // link in its place, and 0600 keeps the report to its owner.
    const int fd = ::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    writeAll(fd, headerText_.data(), headerText_.size());
    writeText(fd, "signal ");
    writeSigned(fd, signal);
    writeText(fd, "\ncode ");
    writeSigned(fd, code);
    writeText(fd, "\naddress 0x");
    writeUnsigned(fd, address, 16);
    writeText(fd, "\ntime ");
    writeSigned(fd, now.tv_sec);
    writeText(fd, "\n");

    const std::uint64_t end = next_.load(std::memory_order_acquire);
    const std::uint64_t begin = end > kBreadcrumbCapacity ? end - kBreadcrumbCapacity : 0;
    // Static, to spare the limited signal stack. The handler lets one report through, so the
    // buffer is not shared.
    static char copy[kBreadcrumbBytes];
    for (std::uint64_t n = begin; n < end; ++n) {
        const Slot& slot = slots_[n % kBreadcrumbCapacity];
        if (slot.sequence.load(std::memory_order_acquire) != 2 * n + 2) continue;
        const std::size_t length = std::min<std::size_t>(slot.length, kBreadcrumbBytes);
        for (std::size_t i = 0; i < length; ++i) copy[i] = slot.text[i];
        std::atomic_thread_fence(std::memory_order_acquire);
        // Other threads may still be adding breadcrumbs. The text is copied and checked before it
        // is written out, because a torn one in the file would make parseReport reject the entire
        // report.
        if (slot.sequence.load(std::memory_order_relaxed) != 2 * n + 2) continue;
        writeText(fd, "breadcrumb ");
        writeAll(fd, copy, length);
        writeText(fd, "\n");
    }

    void* frames[kMaximumFrames];
    // Starts with the innermost frame, the handler's own among them; parseReport reverses the
    // order.
    const int count = backtrace(frames, kMaximumFrames);
    for (int i = 0; i < count; ++i) {
        writeText(fd, "frame 0x");
        writeUnsigned(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
        writeText(fd, "\n");
    }
    // parseReport takes a report as complete only with this line, and accepts nothing after it.
    writeText(fd, "end\n");
    ::fsync(fd);
    ::close(fd);
    // Only a complete report gets its final name.
    ::rename(partial, final);
}

// Deletes whatever in the folder is not a valid report, subfolders included, so the folder must be
// used for reports alone. Reports that are returned stay on disk.
std::vector<PendingCrashReport> CrashReporter::readPendingReports(const std::filesystem::path& folder) {
    std::vector<PendingCrashReport> reports;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return reports;
    auto discard = [](const std::filesystem::path& file, const char* why) {
        crashReporterLog().error("Removing {} crash report: {}", pub(why), priv(file));
        std::error_code ignored;
        std::filesystem::remove_all(file, ignored);
    };
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto& file = entry.path();
        const std::string name = file.filename().string();
        std::error_code statusError;
        // Does not follow symbolic links, so a link named like a report counts as foreign, and its
        // target is neither read nor removed.
        const auto status = entry.symlink_status(statusError);
        if (startsWith(name, kPartialPrefix)) {
            discard(file, "truncated");
            continue;
        }
        if (!endsWith(name, kReportSuffix) || !std::filesystem::is_regular_file(status)) {
            discard(file, "foreign");
            continue;
        }
        const auto size = entry.file_size(statusError);
        if (statusError || size > kMaximumReportBytes) {
            discard(file, "malformed");
            continue;
        }
        std::ifstream stream(file, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        auto event = parseReport(content);
        if (!event) {
            discard(file, "malformed");
            continue;
        }
        reports.push_back({file, std::move(*event)});
    }
    std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
        // Times are whole seconds, so two reports can tie; the file path then keeps the order
        // stable from run to run.
        const auto ta = a.event.value("timestamp", std::int64_t(0));
        const auto tb = b.event.value("timestamp", std::int64_t(0));
        return ta != tb ? ta < tb : a.file < b.file;
    });
    // The list is sorted oldest first, so surplus reports are taken from the front and the newest
    // are kept.
    while (reports.size() > kMaximumPendingReports) {
        discard(reports.front().file, "surplus");
        reports.erase(reports.begin());
    }
    return reports;
}

} // namespace penvarro::platform
