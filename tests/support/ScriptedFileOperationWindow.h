#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "filetree/FileOperationService.h"

namespace penvarro::test {

// The window a test's or a benchmark's file operations act for: the undo manager and alerts it is
// given, and for the rest what the test sets (unset: the service's own tree and document follow a
// rename or move, no tab closes with its file, nothing opens again).
class ScriptedFileOperationWindow final : public filetree::FileOperationDelegate {
public:
    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<documents::AlertPresenter> alerts;
    std::function<bool(const platform::FileURL& from, const platform::FileURL& to)> relocates;
    std::function<bool(const std::vector<platform::FileURL>&)> closesWithTrashedFiles;
    std::function<void(const platform::FileURL&)> reopens;

    std::shared_ptr<platform::UndoManager> undoManager() const override { return undo; }
    std::shared_ptr<documents::AlertPresenter> alertPresenter() const override { return alerts; }
    std::shared_ptr<platform::DocumentWindowController> alertWindow() const override { return nullptr; }
    bool itemRelocated(const platform::FileURL& from, const platform::FileURL& to) override {
        return relocates && relocates(from, to);
    }
    bool closeWithTrashedFiles(const std::vector<platform::FileURL>& urls) override {
        return closesWithTrashedFiles && closesWithTrashedFiles(urls);
    }
    void reopenFile(const platform::FileURL& url) override {
        if (reopens) reopens(url);
    }
};

} // namespace penvarro::test
