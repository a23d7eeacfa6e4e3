#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "model/RawValueEnum.h"

namespace penvarro::model {

enum class SortCriterion { name, dateModified, dateCreated, extension };
PENVARRO_RAW_VALUE_ENUM(SortCriterion, {SortCriterion::name, "name"}, {SortCriterion::dateModified, "dateModified"},
                        {SortCriterion::dateCreated, "dateCreated"}, {SortCriterion::extension, "extension"})

enum class SortDirection { ascending, descending };
PENVARRO_RAW_VALUE_ENUM(SortDirection, {SortDirection::ascending, "ascending"},
                        {SortDirection::descending, "descending"})

// Newest first for dates, A to Z for names and extensions.
SortDirection defaultDirection(SortCriterion criterion);

// How one folder's entries are ordered in the sidebar.
struct SortPreference {
    SortCriterion criterion = SortCriterion::name;
    SortDirection direction = SortDirection::ascending;
    bool pinFoldersToTop = true;

    bool operator==(const SortPreference&) const = default;

    // {"criterion", "direction", "pinFoldersToTop"}, all required on reading. Throws DecodingError.
    nlohmann::json toJSON() const;
    static SortPreference fromJSON(const nlohmann::json& json);
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::SortPreference> {
    std::size_t operator()(const penvarro::model::SortPreference& p) const {
        return (static_cast<std::size_t>(p.criterion) * 4 + static_cast<std::size_t>(p.direction)) * 2 +
               (p.pinFoldersToTop ? 1 : 0);
    }
};
