#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/DefaultEditorService.h"

namespace penvarro::settings {

// What the General pane's "Default App" section shows and does: one row per document category
// with a summary of who opens its types, a list of the types, and the claims. Every text and
// state is computed here; the widgets only show them. Main thread.
class DefaultEditorRowModel {
public:
    using CategoryStatus = cli::DefaultEditorService::CategoryStatus;

    static constexpr const char* sectionTitle = "Default App";
    static constexpr const char* useButtonTitle = "Use Penvarro";
    static constexpr const char* useForAllTitle = "Use Penvarro for All";
    static constexpr const char* ownName = "Penvarro";
    static constexpr const char* noApplication = "None";

    // The trailing side of a category's row.
    struct Summary {
        // Every type is the program's (also when the category has none): a check and
        // "Penvarro", no button.
        bool allPenvarro = false;
        // "2/5" when the program has some types; else the name of the application that has
        // most of them; else empty.
        std::string text;
        bool showsUseButton = false;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    // One line of a category's type list.
    struct TypeRow {
        std::string type;
        bool checked = false;
        std::string extension;
        // "Penvarro", the application's name, or "None".
        std::string applicationName;
        bool showsUseButton = false;
        friend bool operator==(const TypeRow&, const TypeRow&) = default;
    };

    static std::string categoryName(cli::FileTypeCategory category);
    // Every category but PDF has a list of its types.
    static bool hasTypeList(cli::FileTypeCategory category);
    static Summary summary(const CategoryStatus& status);
    static std::vector<TypeRow> typeRows(const CategoryStatus& status);

    explicit DefaultEditorRowModel(std::shared_ptr<cli::DefaultEditorService> service);

    cli::DefaultEditorService& service() const { return *service_; }
    // The rows to show (observed through the service).
    const std::vector<CategoryStatus>& statuses() const { return service_->statuses(); }
    // "Use Penvarro for All" only while some type is not the program's.
    bool showsUseForAll() const { return service_->hasUnclaimedTypes(); }

    // The section came into view: an unforced refresh, in the background.
    void sectionShown();
    // The claims run to their end on their own; what they change shows through the statuses.
    void useForCategory(cli::FileTypeCategory category);
    void useForType(const std::string& type, cli::FileTypeCategory category);
    void useForAll();

private:
    std::shared_ptr<cli::DefaultEditorService> service_;
};

} // namespace penvarro::settings
