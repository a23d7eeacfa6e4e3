/*
 * Wraps a variant of four alternatives so that one value can name a pinned location by UUID, a
 * file node by URL, or one of two section rows that carry no data. The named factories are the way
 * to build a value from its parts, since the constructor is private; the predicates and `value()`
 * read it back. Equality and the hash at the end both take the held alternative into account, so
 * values can serve as keys in unordered containers.
 */
#pragma once

#include <variant>

#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// Identifies a row of the sidebar outline across reloads. Owned here so that the sidebar
// state stored by this layer can name rows; the sidebar builds and uses the values.
class SidebarOutlineItemID {
public:
    struct PinnedLocationsSection {
        bool operator==(const PinnedLocationsSection&) const = default;
    };
    struct BrowseSection {
        bool operator==(const BrowseSection&) const = default;
    };
    using Value = std::variant<UUID, platform::FileURL, PinnedLocationsSection, BrowseSection>;

    static SidebarOutlineItemID pinnedLocation(const UUID& id) { return SidebarOutlineItemID(Value(id)); }
    static SidebarOutlineItemID fileNode(const platform::FileURL& url) { return SidebarOutlineItemID(Value(url)); }
    static SidebarOutlineItemID pinnedLocationsSection() {
        return SidebarOutlineItemID(Value(PinnedLocationsSection{}));
    }
    static SidebarOutlineItemID browseSection() { return SidebarOutlineItemID(Value(BrowseSection{})); }

    bool isPinnedLocation() const { return std::holds_alternative<UUID>(value_); }
    bool isFileNode() const { return std::holds_alternative<platform::FileURL>(value_); }
    bool isPinnedLocationsSection() const { return std::holds_alternative<PinnedLocationsSection>(value_); }
    bool isBrowseSection() const { return std::holds_alternative<BrowseSection>(value_); }
    const Value& value() const { return value_; }

    // Variant equality compares the alternative first and the payload second, so two section rows
    // of one kind are equal and rows of different kinds never are.
    bool operator==(const SidebarOutlineItemID&) const = default;

private:
    explicit SidebarOutlineItemID(Value value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::SidebarOutlineItemID> {
    std::size_t operator()(const penvarro::model::SidebarOutlineItemID& item) const {
        const auto& value = item.value();
        std::size_t payload = 0;
        if (const auto* uuid = std::get_if<penvarro::model::UUID>(&value))
            payload = std::hash<penvarro::model::UUID>()(*uuid);
        else if (const auto* url = std::get_if<penvarro::platform::FileURL>(&value))
            payload = std::hash<penvarro::platform::FileURL>()(*url);
        // The index keeps the two sections apart, as neither has a payload: the pinned section
        // hashes to 0 * 31 + 2 = 2 and the browse section to 3. The order of alternatives in
        // `Value` therefore feeds the hash.
        return payload * 31 + value.index();
    }
};
