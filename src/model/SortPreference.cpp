/*
 * Supplies the initial direction for each sort criterion and converts a sort preference to and
 * from a JSON object. Enumerations travel as their raw strings, and reading is strict: the first
 * missing key or wrong type throws, and no partly filled preference reaches the caller.
 */
#include "model/SortPreference.h"

#include <nlohmann/json.hpp>

namespace penvarro::model {

SortDirection defaultDirection(SortCriterion criterion) {
    switch (criterion) {
    case SortCriterion::dateModified:
    case SortCriterion::dateCreated: return SortDirection::descending;
    case SortCriterion::name:
    case SortCriterion::extension: return SortDirection::ascending;
    }
    // Reached only by a value outside the four enumerators.
    return SortDirection::ascending;
}

nlohmann::json SortPreference::toJSON() const {
    return nlohmann::json{{"criterion", std::string(rawValue(criterion))},
                          {"direction", std::string(rawValue(direction))},
                          {"pinFoldersToTop", pinFoldersToTop}};
}

SortPreference SortPreference::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError("Expected a JSON object for SortPreference");
    // Returns a reference into `json` rather than a copy; the explicit return type is what
    // prevents the copy.
    auto member = [&](const char* key) -> const nlohmann::json& {
        auto found = json.find(key);
        if (found == json.end()) throw DecodingError(std::string("No value associated with key ") + key);
        return *found;
    };
    SortPreference preference;
    // An unknown string throws as well: "size" is no criterion, and it does not fall back to
    // `name`.
    preference.criterion = decodeRawValue<SortCriterion>(member("criterion"), "SortCriterion");
    preference.direction = decodeRawValue<SortDirection>(member("direction"), "SortDirection");
    const auto& pin = member("pinFoldersToTop");
    if (!pin.is_boolean()) throw DecodingError("Expected a Bool for pinFoldersToTop");
    preference.pinFoldersToTop = pin.get<bool>();
    return preference;
}

} // namespace penvarro::model
