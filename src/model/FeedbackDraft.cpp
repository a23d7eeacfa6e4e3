/*
 * Decides whether feedback can be sent and builds what is sent. Both steps trim message and
 * address with the same function, so the address canSubmit accepts is the one the payload carries.
 * makePayload does not call canSubmit and builds a payload from a draft that would be refused.
 */
#include "model/FeedbackDraft.h"
#include "platform/SystemRelease.h"
#include "platform/UTF8.h"

#include <glib.h>

namespace penvarro::model {

namespace {

bool isSpaceOrNewline(gunichar c) {
    // g_unichar_isspace covers the separators and ASCII controls; NEL is a line break too.
    return g_unichar_isspace(c) || c == 0x85 || c == 0x0B;
}

} // namespace

std::string trimWhitespaceAndNewlines(const std::string& text) {
    if (!platform::isUTF8Text(text)) {
        // Not UTF-8: trim ASCII white space only.
        auto first = text.find_first_not_of(" \t\n\r\f\v");
        // Text of white space alone leaves first at npos, and substr would throw std::out_of_range
        // on that.
        if (first == std::string::npos) return {};
        auto last = text.find_last_not_of(" \t\n\r\f\v");
        return text.substr(first, last - first + 1);
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && isSpaceOrNewline(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back a whole character at a time, so a multi-byte space such as U+3000 is removed
        // entirely and the result stays valid UTF-8.
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !isSpaceOrNewline(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return std::string(begin, end);
}

bool FeedbackDraft::isPlausibleEmail(const std::string& text) {
    if (text.empty()) return false;
    auto at = text.find('@');
    if (at == std::string::npos || text.find('@', at + 1) != std::string::npos) return false;
    std::string local = text.substr(0, at);
    std::string domain = text.substr(at + 1);
    if (local.empty()) return false;
    // The search for a dot comes first because it also proves the domain non-empty before front()
    // and back() are read: "a@" is refused at the first test, "a@.b" at the second.
    if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.') return false;
    return text.find(' ') == std::string::npos;
}

bool FeedbackDraft::canSubmit() const {
    if (trimWhitespaceAndNewlines(message).empty()) return false;
    auto address = trimWhitespaceAndNewlines(email);
    if (address.empty()) return true;
    return isPlausibleEmail(address);
}

FeedbackPayload FeedbackDraft::makePayload(const FeedbackDraft& draft, const AboutSupportInfo& info,
                                           const std::string& osVersion, const std::optional<std::string>& hardware) {
    return FeedbackPayload{trimWhitespaceAndNewlines(draft.message), trimWhitespaceAndNewlines(draft.email),
                           info.diagnosticsText(osVersion, hardware), draft.attachments};
}

FeedbackPayload FeedbackDraft::makePayload(const FeedbackDraft& draft, const AboutSupportInfo& info) {
    return makePayload(draft, info, platform::SystemRelease::operatingSystemVersion(),
                       platform::SystemRelease::machineArchitecture());
}

} // namespace penvarro::model
