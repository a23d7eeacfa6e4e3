// The font families installed on this system, read from fontconfig. Kept apart from the font
// choices themselves so that a program that only names fonts (the preview program) does not
// load the font libraries.
#include "model/FontChoices.h"

#include <algorithm>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace penvarro::model {

std::vector<std::string> installedFontFamilies() {
    std::vector<std::string> families;
    // The process's current configuration (loaded once, shared with the toolkit's font map).
    if (!FcInit()) return families;
    FcConfig* config = nullptr;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (pattern && objects) {
        if (FcFontSet* set = FcFontList(config, pattern.get(), objects.get())) {
            for (int i = 0; i < set->nfont; ++i) {
                // A font may list several family names (localized ones); each counts.
                FcChar8* family = nullptr;
                for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                    std::string name(reinterpret_cast<const char*>(family));
                    if (std::find(families.begin(), families.end(), name) == families.end())
                        families.push_back(std::move(name));
                }
            }
            FcFontSetDestroy(set);
        }
    }
    return families;
}

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPointer = std::unique_ptr<FcPattern, PatternFree>;

std::string familyAt(FcPattern* pattern, int index) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, index, &family) != FcResultMatch || !family) return {};
    return reinterpret_cast<const char*>(family);
}

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The families the configuration puts in a name's place with a strong binding: the fonts it
// counts as that font (the metric-compatible ones), not its fallbacks.
std::vector<std::string> stronglyAliased(FcPattern* configured) {
    int lastStrong = -1;
    FcValue value;
    FcValueBinding binding;
    for (int id = 0; FcPatternGetWithBinding(configured, FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id) {
        if (binding == FcValueBindingStrong) lastStrong = id;
    }
    std::vector<std::string> families;
    for (int id = 0; id <= lastStrong; ++id) families.push_back(familyAt(configured, id));
    return families;
}

// What fontconfig draws `family` with, when the web engine takes that for the family: the same
// name, a generic family, or a strong alias of it.
std::optional<std::string> fontconfigFamily(const std::string& family) {
    if (!FcInit()) return std::nullopt;
    PatternPointer pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())))
        return std::nullopt;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPointer match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return std::nullopt;
    const auto matched = familyAt(match.get(), 0);
    if (matched.empty()) return std::nullopt;
    const bool generic = family == "sans-serif" || family == "serif" || family == "monospace";
    if (generic || sameName(familyAt(pattern.get(), 0), matched)) return matched;
    for (const auto& alias : stronglyAliased(pattern.get())) {
        if (sameName(alias, matched)) return matched;
    }
    return std::nullopt;
}

} // namespace

std::string usedFontFamily(std::string_view cssStack) {
    return usedFontFamily(cssStack, fontconfigFamily);
}

} // namespace penvarro::model
