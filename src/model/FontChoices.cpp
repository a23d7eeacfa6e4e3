/*
 * Turns font choices and stored font preferences into CSS font-family values, and works out which
 * installed font such a value ends up drawing. A choice maps to a fixed stack, cssFontFamilies
 * splits a stack back into names, and usedFontFamily walks those names against an `installed`
 * callback. The family found there goes to fontPickerLabel, which compares it with the names in
 * the choice's own stack. FontPreference sits on top: it resolves to a stack, or to an escaped
 * family name with a generic fallback, and converts to and from JSON. The functions here keep no
 * changing state between calls.
 */
#include "model/FontChoices.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

namespace penvarro::model {

std::string_view displayName(EditorFontChoice choice) {
    switch (choice) {
    case EditorFontChoice::system: return "System (SF Pro)";
    case EditorFontChoice::helveticaNeue: return "Helvetica Neue";
    case EditorFontChoice::avenirNext: return "Avenir Next (Default)";
    case EditorFontChoice::charter: return "Charter";
    case EditorFontChoice::georgia: return "Georgia";
    case EditorFontChoice::newYork: return "New York";
    case EditorFontChoice::palatino: return "Palatino";
    }
    // Reached only with a value that is no enumerator, since each named choice returns above. A
    // new choice needs a case here and in cssFontStack, or its label and its stack are both empty.
    return {};
}

std::string_view displayName(CodeFontChoice choice) {
    switch (choice) {
    case CodeFontChoice::sfMono: return "SF Mono (Default)";
    case CodeFontChoice::menlo: return "Menlo";
    case CodeFontChoice::monaco: return "Monaco";
    case CodeFontChoice::jetBrainsMono: return "JetBrains Mono";
    case CodeFontChoice::firaCode: return "Fira Code";
    case CodeFontChoice::sourceCodePro: return "Source Code Pro";
    case CodeFontChoice::cascadiaCode: return "Cascadia Code";
    }
    return {};
}

// These stacks are also data for the code below: drawsOwnFont and usedFontFamily parse them, so a
// name added or moved here changes the picker labels as well as the CSS.
std::string_view cssFontStack(EditorFontChoice choice) {
    switch (choice) {
    case EditorFontChoice::system: return "-apple-system, BlinkMacSystemFont, system-ui, sans-serif";
    case EditorFontChoice::helveticaNeue: return "\"Helvetica Neue\", Helvetica, sans-serif";
    case EditorFontChoice::avenirNext: return "\"Avenir Next\", Avenir, sans-serif";
    case EditorFontChoice::charter: return "Charter, \"Iowan Old Style\", Georgia, serif";
    case EditorFontChoice::georgia: return "Georgia, \"Times New Roman\", serif";
    case EditorFontChoice::newYork: return "ui-serif, Georgia, serif";
    case EditorFontChoice::palatino: return "Palatino, \"Palatino Linotype\", \"Book Antiqua\", serif";
    }
    return {};
}

std::string_view cssFontStack(CodeFontChoice choice) {
    switch (choice) {
    case CodeFontChoice::sfMono: return "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace";
    case CodeFontChoice::menlo: return "Menlo, monospace";
    case CodeFontChoice::monaco: return "Monaco, monospace";
    case CodeFontChoice::jetBrainsMono: return "\"JetBrains Mono\", monospace";
    case CodeFontChoice::firaCode: return "\"Fira Code\", monospace";
    case CodeFontChoice::sourceCodePro: return "\"Source Code Pro\", monospace";
    case CodeFontChoice::cascadiaCode: return "\"Cascadia Code\", monospace";
    }
    return {};
}

namespace {

// The cast matters: std::isxdigit is undefined for a negative char, which a UTF-8 byte is where
// char is signed.
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Appends code point `code` as UTF-8 (a value beyond Unicode becomes U+FFFD, as CSS reads it).
void appendUTF8(std::string& out, unsigned long code) {
    // Zero and the surrogates D800 to DFFF are replaced too, as neither may come out of a CSS
    // escape.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two bytes: the top five bits, then the low six. For 0xE9, 0xE9 >> 6 is 3, giving C3, and
        // 0xE9 & 0x3F is 0x29, giving A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes, split 4, 6 and 6 bits: 0x20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Works byte by byte. Bytes from 0x80 up pass unchanged, so a UTF-8 name keeps its letters, and an
// empty name gives a pair of quotes with nothing between them.
std::string cssQuotedFamily(std::string_view family) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : family) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // A hex escape ends with a space, so a following hex digit is not read into it.
            out += '\\';
            // The high digit is left out when it is zero: a newline (0x0A) becomes \a and a space,
            // 0x1F becomes \1f and a space.
            if (byte >= 0x10) out += hex[byte >> 4];
            out += hex[byte & 0xF];
            out += ' ';
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// One pass with a single flag for being inside quotes. Quotes are dropped, escapes are decoded,
// and a comma ends a name only outside quotes, so a name written by cssQuotedFamily comes back
// whole even if it holds a comma or a quote.
std::vector<std::string> cssFontFamilies(std::string_view cssStack) {
    std::vector<std::string> families;
    std::string current;
    bool quoted = false;
    // Trims and stores the name gathered so far. A blank entry is skipped, so "Georgia, , serif"
    // gives two names, and `current` is cleared either way for the next one.
    auto finish = [&] {
        const auto first = current.find_first_not_of(" \t");
        const auto last = current.find_last_not_of(" \t");
        if (first != std::string::npos) families.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (std::size_t i = 0; i < cssStack.size(); ++i) {
        const char c = cssStack[i];
        // A backslash that is the last character has nothing to escape and falls through to the
        // last branch, which keeps it as text.
        if (c == '\\' && i + 1 < cssStack.size()) {
            // An escape: up to six hex digits (and one space after them), or the next character.
            std::size_t end = i + 1;
            while (end < cssStack.size() && end < i + 7 && isHexDigit(cssStack[end])) ++end;
            if (end > i + 1) {
                // Six hex digits are at most FFFFFF, so std::stoul cannot overflow, and there is
                // at least one digit, so it does not throw for lack of one.
                appendUTF8(current, std::stoul(std::string(cssStack.substr(i + 1, end - i - 1)), nullptr, 16));
                if (end < cssStack.size() && cssStack[end] == ' ') ++end;
                // The loop's ++i then lands on `end`. With \41 followed by a space and B, the
                // digits give A, the space is swallowed and B is read next: AB.
                i = end - 1;
            } else {
                current += cssStack[++i];
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            finish();
        } else {
            current += c;
        }
    }
    // The last name has no comma after it, so it is stored here.
    finish();
    return families;
}

namespace {

// For comparing names without letter case. It maps single bytes, so in the C locale letters
// outside ASCII keep their case.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Generic families the engine asks fontconfig for, under the name fontconfig knows.
std::optional<std::string> genericFamily(const std::string& family) {
    const auto name = lowered(family);
    if (name == "sans-serif" || name == "serif" || name == "monospace") return name;
    if (name == "system-ui") return std::string("sans-serif");
    return std::nullopt;
}

// Names only the first platform's engine knows.
bool isUnknownHere(const std::string& family) {
    const auto name = lowered(family);
    // rfind with position 0 is a prefix test. It matches ui-serif and ui-monospace but not
    // system-ui, which genericFamily handles.
    return name == "-apple-system" || name == "blinkmacsystemfont" || name.rfind("ui-", 0) == 0;
}

// Whether `used` is one of the fonts the choice's stack names itself (not a generic fallback).
template <typename Choice>
bool drawsOwnFont(Choice choice, const std::string& used) {
    for (const auto& family : cssFontFamilies(cssFontStack(choice))) {
        if (!genericFamily(family) && !isUnknownHere(family) && lowered(family) == lowered(used)) return true;
    }
    return false;
}

} // namespace

// Order decides: for "Menlo, monospace" without Menlo installed, the answer is whatever
// `installed` returns for monospace.
std::string usedFontFamily(std::string_view cssStack,
                           const std::function<std::optional<std::string>(const std::string& family)>& installed) {
    const auto families = cssFontFamilies(cssStack);
    for (const auto& family : families) {
        if (isUnknownHere(family)) continue;
        if (auto generic = genericFamily(family)) {
            auto found = installed(*generic);
            // The first generic name ends the search whether or not it was answered, so names
            // after it are not tried.
            return found ? *found : std::string();
        }
        if (auto found = installed(family)) return *found;
    }
    return {};
}

// An empty `used` means the drawn font is unknown, and the plain name is kept. The default and
// system choices get their own wording because their display names already carry a parenthesis.
std::string fontPickerLabel(EditorFontChoice choice, const std::string& used) {
    const std::string name(displayName(choice));
    if (used.empty() || drawsOwnFont(choice, used)) return name;
    if (choice == EditorFontChoice::avenirNext) return used + " (Default)";
    if (choice == EditorFontChoice::system) return "System (" + used + ")";
    return name + " (" + used + ")";
}

std::string fontPickerLabel(CodeFontChoice choice, const std::string& used) {
    const std::string name(displayName(choice));
    if (used.empty() || drawsOwnFont(choice, used)) return name;
    if (choice == CodeFontChoice::sfMono) return used + " (Default)";
    return name + " (" + used + ")";
}

// Filters first, then sorts, then drops repeats; the last step depends on the sort.
std::vector<std::string> pickerFontFamilies(const std::vector<InstalledFontFamily>& installed, bool monospaceOnly) {
    std::vector<std::string> names;
    for (const auto& family : installed) {
        if (family.name.empty() || (monospaceOnly && !family.monospace)) continue;
        // The toolkit's generic names stand for a family, not one installed; the default entry
        // is the generic family already.
        static const std::vector<std::string> generic = {"sans", "serif", "monospace", "system-ui"};
        // The whole name is compared, so "Sans" is left out but "Open Sans" stays.
        if (std::find(generic.begin(), generic.end(), lowered(family.name)) != generic.end()) continue;
        names.push_back(family.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto la = lowered(a), lb = lowered(b);
        // Names equal but for case fall back to the exact comparison. This puts identical names
        // side by side for std::unique, while "Arial" and "arial" both stay, in that order.
        return la != lb ? la < lb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace {

// The default is not the first enumerator for prose, where system comes first. The branches need
// if constexpr, because each returns a different enum type and the one not taken would not
// compile.
template <typename Choice>
constexpr Choice defaultChoice() {
    if constexpr (std::is_same_v<Choice, EditorFontChoice>)
        return EditorFontChoice::avenirNext;
    else
        return CodeFontChoice::sfMono;
}

template <typename Choice>
constexpr const char* genericFallback() {
    if constexpr (std::is_same_v<Choice, EditorFontChoice>)
        return "sans-serif";
    else
        return "monospace";
}

template <typename Choice>
constexpr const char* unknownMessage() {
    if constexpr (std::is_same_v<Choice, EditorFontChoice>)
        return "Unknown editor font preference: ";
    else
        return "Unknown code font preference: ";
}

template <typename Choice>
constexpr const char* typeName() {
    if constexpr (std::is_same_v<Choice, EditorFontChoice>)
        return "EditorFontChoice";
    else
        return "CodeFontChoice";
}

} // namespace

// The model:: prefix is needed, as this member hides the free functions of the same name.
template <typename Choice>
std::string FontPreference<Choice>::cssFontStack() const {
    switch (kind_) {
    case Kind::appDefault: return std::string(model::cssFontStack(defaultChoice<Choice>()));
    case Kind::custom: return std::string(model::cssFontStack(choice_));
    case Kind::family: break;
    }
    // A prose family Fira Sans gives "Fira Sans", sans-serif, with the name in quotes and the
    // generic outside them, since a quoted generic would be read as a family name.
    return cssQuotedFamily(familyName_) + ", " + genericFallback<Choice>();
}

// The nested pairs build a JSON object, as nlohmann reads a list of two-element lists that begin
// with strings that way.
template <typename Choice>
nlohmann::json FontPreference<Choice>::toJSON() const {
    switch (kind_) {
    case Kind::appDefault: return nlohmann::json{{"kind", "default"}};
    case Kind::custom: return nlohmann::json{{"kind", "custom"}, {"font", std::string(rawValue(choice_))}};
    case Kind::family: break;
    }
    return nlohmann::json{{"kind", "family"}, {"name", familyName_}};
}

// An object is the current form and a string the older one; any other JSON value throws. Only the
// fields of the given kind are looked at, so extra keys are ignored.
template <typename Choice>
FontPreference<Choice> FontPreference<Choice>::fromJSON(const nlohmann::json& json) {
    if (json.is_object()) {
        auto kind = json.find("kind");
        if (kind == json.end()) throw DecodingError("No value associated with key \"kind\"");
        if (!kind->is_string()) throw DecodingError("Expected a string for \"kind\"");
        const auto& kindText = kind->get_ref<const std::string&>();
        if (kindText == "default") return appDefault();
        if (kindText == "family") {
            auto name = json.find("name");
            if (name == json.end()) throw DecodingError("No value associated with key \"name\"");
            if (!name->is_string()) throw DecodingError("Expected a string for \"name\"");
            const auto& familyName = name->get_ref<const std::string&>();
            // Keeps the rule of family() that a name is not empty, which a settings file could
            // otherwise break.
            if (familyName.empty()) throw DecodingError("A font family's name is empty");
            return family(familyName);
        }
        if (kindText != "custom") throw DecodingError("Cannot initialize Kind from invalid String value " + kindText);
        auto font = json.find("font");
        if (font == json.end()) throw DecodingError("No value associated with key \"font\"");
        return custom(decodeRawValue<Choice>(*font, typeName<Choice>()));
    }
    if (!json.is_string()) throw DecodingError("Expected to decode String but found another value");
    const auto& text = json.get_ref<const std::string&>();
    auto choice = fromRawValue<Choice>(text);
    if (!choice) throw DecodingError(unknownMessage<Choice>() + text);
    // The older form stored the first choice for "no explicit choice".
    if (*choice == allCases<Choice>()[0]) return appDefault();
    // Only the bare string form folds the first choice into the default. An object of kind
    // "custom" naming that same choice stays custom, so a preference from custom() keeps its kind
    // through toJSON and back.
    return custom(*choice);
}

// The member bodies live in this source file and the header declares these instantiations extern,
// so another Choice type needs a line here or its users fail to link.
template class FontPreference<EditorFontChoice>;
template class FontPreference<CodeFontChoice>;

} // namespace penvarro::model
