#pragma once

#include <chrono>
#include <string>

namespace penvarro::model {

// `date` relative to `now` in short English: the largest whole unit of s, min, hr, day(s),
// wk, mo (30 days) and yr (365 days), with "ago" for the past and "in" for the future
// ("2 hr ago", "in 3 days"); "now" within a second.
std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

// The first moment after `now` at which relativeDateText(date, ·) reads otherwise than at `now`:
// when a label that shows it must be told again.
std::chrono::system_clock::time_point relativeDateTextChangesAt(std::chrono::system_clock::time_point date,
                                                                std::chrono::system_clock::time_point now);

} // namespace penvarro::model
