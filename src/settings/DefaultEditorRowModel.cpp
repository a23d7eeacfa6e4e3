/*
 * Turns a category's status into the texts and flags shown by its row and type list, and passes
 * claims on to the service. The translation is done by static functions that keep no state. The
 * claims run as detached tasks, so their outcome is not reported to the caller.
 */
#include "settings/DefaultEditorRowModel.h"

#include <algorithm>

namespace penvarro::settings {

std::string DefaultEditorRowModel::categoryName(cli::FileTypeCategory category) {
    return std::string(cli::displayName(category));
}

bool DefaultEditorRowModel::hasTypeList(cli::FileTypeCategory category) {
    return category != cli::FileTypeCategory::pdf;
}

DefaultEditorRowModel::Summary DefaultEditorRowModel::summary(const CategoryStatus& status) {
    Summary summary;
    const auto& types = status.typeStatuses;
    // all_of is true for an empty list, so a category without types also takes this branch and
    // offers no button.
    if (std::all_of(types.begin(), types.end(), [](const auto& type) { return type.isPenvarro; })) {
        summary.allPenvarro = true;
        summary.text = ownName;
        return summary;
    }
    summary.showsUseButton = true;
    // With 2 of 5 types ours the text is "2/5". With none it is the dominant other application's
    // name, or empty when there is no such name, and the row then hides the label.
    if (const int ours = status.penvarroCount(); ours > 0) {
        summary.text = std::to_string(ours) + "/" + std::to_string(types.size());
    } else {
        summary.text = status.dominantOtherAppName().value_or(std::string());
    }
    return summary;
}

// Gives one row per type, in the order of the status. A type without a current application shows
// noApplication in place of a name and still offers the button.
std::vector<DefaultEditorRowModel::TypeRow> DefaultEditorRowModel::typeRows(const CategoryStatus& status) {
    std::vector<TypeRow> rows;
    rows.reserve(status.typeStatuses.size());
    for (const auto& type : status.typeStatuses) {
        TypeRow row;
        row.type = type.type;
        row.checked = type.isPenvarro;
        row.extension = type.displayExtension;
        row.applicationName = type.isPenvarro ? ownName : type.currentAppName.value_or(noApplication);
        row.showsUseButton = !type.isPenvarro;
        rows.push_back(std::move(row));
    }
    return rows;
}

DefaultEditorRowModel::DefaultEditorRowModel(std::shared_ptr<cli::DefaultEditorService> service)
    : service_(std::move(service)) {}

void DefaultEditorRowModel::sectionShown() {
    service_->updateState(false);
}

void DefaultEditorRowModel::useForCategory(cli::FileTypeCategory category) {
    // The task keeps the service alive until the claim has ended.
    auto service = service_;
    platform::detach([service, category]() -> platform::Task<void> { co_await service->claimCategory(category); });
}

void DefaultEditorRowModel::useForType(const std::string& type, cli::FileTypeCategory category) {
    auto service = service_;
    // The type is captured by value, because the caller's string may be gone before the detached
    // claim ends.
    platform::detach(
        [service, type, category]() -> platform::Task<void> { co_await service->claimType(type, category); });
}

void DefaultEditorRowModel::useForAll() {
    auto service = service_;
    platform::detach([service]() -> platform::Task<void> { co_await service->claimAll(); });
}

} // namespace penvarro::settings
