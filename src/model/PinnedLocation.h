#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/UUID.h"

namespace penvarro::model {

// A folder pinned to the sidebar. Identity, equality and hash use `id` alone.
struct PinnedLocation {
    using Bytes = std::vector<std::uint8_t>;

    UUID id;
    std::string name;
    Bytes bookmarkData;
    std::string lastKnownPath;
    std::int64_t sortOrder = 0;

    bool operator==(const PinnedLocation& other) const { return id == other.id; }

    // {"id", "name", "bookmarkData" (Base64), "lastKnownPath", "sortOrder"} in this order.
    nlohmann::ordered_json toJSON() const;
    // All five keys are required with the right types. Throws DecodingError.
    static PinnedLocation fromJSON(const nlohmann::json& json);

    // The stored form of a list: a JSON array of the objects above.
    static std::string encodeList(const std::vector<PinnedLocation>& locations);
    // Throws DecodingError when the text is no array of readable objects.
    static std::vector<PinnedLocation> decodeList(std::string_view text);
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::PinnedLocation> {
    std::size_t operator()(const penvarro::model::PinnedLocation& location) const {
        return std::hash<penvarro::model::UUID>()(location.id);
    }
};
