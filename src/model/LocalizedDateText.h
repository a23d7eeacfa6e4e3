#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace penvarro::model {

// A date and time as the user's locale writes them: its date format, a space and its time
// format ("15.12.2026 14:03:07", "12/15/2026 02:03:07 PM"). The C and POSIX locales stand for no
// user's conventions, and their date ("12/15/26") reads differently in every country: there the
// month's name, the day, the whole year and the time ("Dec 15, 2026 14:03"), in the English of
// the relative dates beside it. `withSeconds`: the time has its seconds also where the locale's
// time (or the fallback) leaves them out, to tell apart moments of the same minute.
std::string localizedDateText(std::chrono::system_clock::time_point date, bool withSeconds = false);

// The same for a broken-down local time, given the locale's name as setlocale() reports it for
// LC_TIME and its date and time formats (nl_langinfo's D_FMT and T_FMT).
std::string localizedDateText(const std::tm& local, std::string_view localeName, std::string_view dateFormat,
                              std::string_view timeFormat, bool withSeconds = false);

} // namespace penvarro::model
