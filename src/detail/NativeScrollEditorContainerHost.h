#pragma once

#include <functional>
#include <memory>

#include "detail/EditorHostPorts.h"
#include "detail/NativeScrollEditorContainerView.h"

typedef struct _GtkRoot GtkRoot;

namespace penvarro::detail {

// The editor view host's view of the native scroll container. Main thread only.
class NativeScrollEditorContainerHost : public EditorHostContainer {
public:
    explicit NativeScrollEditorContainerHost(std::shared_ptr<NativeScrollEditorContainerView> view);

    // Process-wide: the document window controller of a top-level window, or null when the
    // window is not a document window (set once by the window layer).
    static std::function<std::shared_ptr<EditorHostWindow>(GtkRoot* root)> windowControllerOf;

    const std::shared_ptr<NativeScrollEditorContainerView>& view() const { return view_; }

    bool isCodeMode() const override;
    void setIsCodeMode(bool codeMode) override;
    void updateScrollWheelForwarding() override;
    void setNeedsLayout() override;
    void layoutNow() override;
    void updateDiffIndicatorBar() override;
    void setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& markers) override;
    void scrollToTop() override;
    void layoutDocument(bool syncPageScroll) override;
    void setDocumentHeader(Gtk::Widget* header, std::optional<double> maxWidth, double height) override;
    void setOnScrollPositionChanged(std::function<void(double offset)> callback) override;
    void handleContentHeightChanged(double height) override;
    void handleWebScrollPositionChanged(double scrollTop) override;
    void scrollToContentOffset(double offset) override;
    void revealContentRange(double top, double bottom) override;
    bool dragAutoScrollActive() const override;
    void setDragAutoScrollActive(bool active) override;
    void startDragAutoScroll() override;
    void stopDragAutoScroll() override;
    std::shared_ptr<EditorHostWindow> windowController() const override;
    Gtk::Widget* widget() const override;

private:
    std::shared_ptr<NativeScrollEditorContainerView> view_;
};

} // namespace penvarro::detail
