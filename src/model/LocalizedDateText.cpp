#include "model/LocalizedDateText.h"

#include <clocale>
#include <langinfo.h>

namespace penvarro::model {

namespace {

bool namesNoUsersConventions(std::string_view localeName) {
    return localeName.empty() || localeName == "C" || localeName == "POSIX" || localeName.rfind("C.", 0) == 0;
}

std::string formatted(const std::tm& local, const std::string& format) {
    char text[256];
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &local);
    return std::string(text, length);
}

} // namespace

std::string localizedDateText(const std::tm& local, std::string_view localeName, std::string_view dateFormat,
                              std::string_view timeFormat) {
    if (namesNoUsersConventions(localeName) || dateFormat.empty()) return formatted(local, "%b %-d, %Y %H:%M");
    std::string format(dateFormat);
    if (!timeFormat.empty()) format += " " + std::string(timeFormat);
    return formatted(local, format);
}

std::string localizedDateText(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    const char* name = std::setlocale(LC_TIME, nullptr);
    return localizedDateText(local, name ? name : "", ::nl_langinfo(D_FMT), ::nl_langinfo(T_FMT));
}

} // namespace penvarro::model
