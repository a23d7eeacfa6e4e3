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

std::vector<std::string> cssFontFamilies(std::string_view cssStack) {
    std::vector<std::string> families;
    std::string current;
    bool quoted = false;
    auto finish = [&] {
        const auto first = current.find_first_not_of(" \t");
        const auto last = current.find_last_not_of(" \t");
        if (first != std::string::npos) families.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (char c : cssStack) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return families;
}

namespace {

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

std::string usedFontFamily(std::string_view cssStack,
                           const std::function<std::optional<std::string>(const std::string& family)>& installed) {
    const auto families = cssFontFamilies(cssStack);
    for (const auto& family : families) {
        if (isUnknownHere(family)) continue;
        if (auto generic = genericFamily(family)) {
            auto found = installed(*generic);
            return found ? *found : std::string();
        }
        if (auto found = installed(family)) return *found;
    }
    return {};
}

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

std::vector<EditorFontChoice> editorFontsOrderedForPicker() {
    std::vector<EditorFontChoice> result{EditorFontChoice::avenirNext};
    for (auto choice : allCases<EditorFontChoice>()) {
        if (choice != EditorFontChoice::avenirNext) result.push_back(choice);
    }
    return result;
}

std::vector<CodeFontChoice> codeFontsOrderedForPicker(const std::vector<CodeFontChoice>& available) {
    std::vector<CodeFontChoice> result{CodeFontChoice::sfMono};
    for (auto choice : available) {
        if (choice != CodeFontChoice::sfMono) result.push_back(choice);
    }
    return result;
}

namespace {

std::string_view optionalFamilyName(CodeFontChoice choice) {
    switch (choice) {
    case CodeFontChoice::jetBrainsMono: return "JetBrains Mono";
    case CodeFontChoice::firaCode: return "Fira Code";
    case CodeFontChoice::sourceCodePro: return "Source Code Pro";
    case CodeFontChoice::cascadiaCode: return "Cascadia Code";
    default: return {};
    }
}

} // namespace

std::vector<CodeFontChoice> availableCodeFontChoices(const std::vector<std::string>& installedFamilies) {
    std::vector<CodeFontChoice> result;
    for (auto choice : allCases<CodeFontChoice>()) {
        auto family = optionalFamilyName(choice);
        if (family.empty() ||
            std::find(installedFamilies.begin(), installedFamilies.end(), family) != installedFamilies.end())
            result.push_back(choice);
    }
    return result;
}

namespace {

template <typename Choice>
constexpr Choice defaultChoice() {
    if constexpr (std::is_same_v<Choice, EditorFontChoice>)
        return EditorFontChoice::avenirNext;
    else
        return CodeFontChoice::sfMono;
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

template <typename Choice>
std::string_view FontPreference<Choice>::cssFontStack() const {
    return model::cssFontStack(isCustom_ ? choice_ : defaultChoice<Choice>());
}

template <typename Choice>
nlohmann::json FontPreference<Choice>::toJSON() const {
    if (!isCustom_) return nlohmann::json{{"kind", "default"}};
    return nlohmann::json{{"kind", "custom"}, {"font", std::string(rawValue(choice_))}};
}

template <typename Choice>
FontPreference<Choice> FontPreference<Choice>::fromJSON(const nlohmann::json& json) {
    if (json.is_object()) {
        auto kind = json.find("kind");
        if (kind == json.end())
            throw DecodingError(DecodingError::Kind::keyNotFound, "No value associated with key \"kind\"");
        if (!kind->is_string())
            throw DecodingError(DecodingError::Kind::typeMismatch, "Expected a string for \"kind\"");
        const auto& kindText = kind->get_ref<const std::string&>();
        if (kindText == "default") return appDefault();
        if (kindText != "custom")
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Cannot initialize Kind from invalid String value " + kindText);
        auto font = json.find("font");
        if (font == json.end())
            throw DecodingError(DecodingError::Kind::keyNotFound, "No value associated with key \"font\"");
        return custom(decodeRawValue<Choice>(*font, typeName<Choice>()));
    }
    if (!json.is_string())
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected to decode String but found another value");
    const auto& text = json.get_ref<const std::string&>();
    auto choice = fromRawValue<Choice>(text);
    if (!choice) throw DecodingError(DecodingError::Kind::dataCorrupted, unknownMessage<Choice>() + text);
    // The older form stored the first choice for "no explicit choice".
    if (*choice == allCases<Choice>()[0]) return appDefault();
    return custom(*choice);
}

template class FontPreference<EditorFontChoice>;
template class FontPreference<CodeFontChoice>;

} // namespace penvarro::model
