// The font families installed on this system, read from fontconfig. Kept apart from the font
// choices themselves so that a program that only names fonts (the preview program) does not
// load the font libraries.
#include "model/FontChoices.h"

#include <algorithm>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace penvarro::model {

std::vector<CodeFontChoice> availableCodeFontChoices() {
    return availableCodeFontChoices(installedFontFamilies());
}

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

} // namespace penvarro::model
