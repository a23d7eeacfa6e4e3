/*
 * Builds one strftime format out of the locale's date and time formats and writes the moment with
 * it in a single call. The time point overload converts to local time, asks the C library for the
 * current LC_TIME settings and hands them to the other overload, which depends on its arguments
 * for the choice of format.
 */
#include "model/LocalizedDateText.h"

#include <clocale>
#include <langinfo.h>

namespace penvarro::model {

namespace {

// The prefix test covers names such as "C.UTF-8".
bool namesNoUsersConventions(std::string_view localeName) {
    return localeName.empty() || localeName == "C" || localeName == "POSIX" || localeName.rfind("C.", 0) == 0;
}

std::string formatted(const std::tm& local, const std::string& format) {
    char text[256];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &local);
    return std::string(text, length);
}

// Whether a time format writes the seconds (%S, or %T, %r and %X, which hold them).
bool writesSeconds(std::string_view format) {
    // Continuing two characters on steps over the second sign of "%%", so the literal text "%%S"
    // does not count as seconds.
    for (std::size_t at = format.find('%'); at != std::string_view::npos && at + 1 < format.size();
         at = format.find('%', at + 2)) {
        std::size_t conversion = at + 1;
        // Modifiers and flags before the conversion ("%OS", "%-S").
        while (conversion < format.size() &&
               std::string_view("EO-_0^#").find(format[conversion]) != std::string_view::npos)
            ++conversion;
        if (conversion < format.size() && std::string_view("STrX").find(format[conversion]) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

std::string localizedDateText(const std::tm& local, std::string_view localeName, std::string_view dateFormat,
                              std::string_view timeFormat, bool withSeconds) {
    if (namesNoUsersConventions(localeName) || dateFormat.empty())
        return formatted(local, withSeconds ? "%b %-d, %Y %H:%M:%S" : "%b %-d, %Y %H:%M");
    std::string format(dateFormat);
    if (withSeconds && !writesSeconds(timeFormat)) {
        // Replaces the locale's time format instead of extending it, so a 12-hour "%I:%M %p"
        // becomes a 24-hour time here.
        format += " %H:%M:%S";
    } else if (!timeFormat.empty()) {
        format += " " + std::string(timeFormat);
    }
    return formatted(local, format);
}

std::string localizedDateText(std::chrono::system_clock::time_point date, bool withSeconds) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    // A null locale only queries the setting and changes nothing.
    const char* name = std::setlocale(LC_TIME, nullptr);
    return localizedDateText(local, name ? name : "", ::nl_langinfo(D_FMT), ::nl_langinfo(T_FMT), withSeconds);
}

} // namespace penvarro::model
