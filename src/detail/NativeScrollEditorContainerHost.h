/*
 * Declares the adapter through which the editor host drives the native scroll container by the
 * EditorHostContainer interface. It shares ownership of the container view and refers to the
 * document window weakly, so calls always have a view to reach but may find no window.
 */
#pragma once

#include <memory>

#include "detail/EditorHostPorts.h"
#include "detail/NativeScrollEditorContainerView.h"

namespace penvarro::detail {

// The editor view host's view of the native scroll container. Main thread only.
class NativeScrollEditorContainerHost : public EditorHostContainer {
public:
    // `window`: the document window the container is made for (held weakly); none outside one.
    explicit NativeScrollEditorContainerHost(std::shared_ptr<NativeScrollEditorContainerView> view,
                                             std::weak_ptr<EditorHostWindow> window = {});

    // Returns a reference to the member, valid as long as this host; copy the pointer to keep the
    // view longer.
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
    // The flag and the loop are separate: startDragAutoScroll does not set the flag, and clearing
    // it does not end the loop.
    void setDragAutoScrollActive(bool active) override;
    void startDragAutoScroll() override;
    void stopDragAutoScroll() override;
    std::shared_ptr<EditorHostWindow> windowController() const override;
    Gtk::Widget* widget() const override;

private:
    // Dereferenced without a check throughout, so it must not be null.
    std::shared_ptr<NativeScrollEditorContainerView> view_;
    std::weak_ptr<EditorHostWindow> window_;
};

} // namespace penvarro::detail
