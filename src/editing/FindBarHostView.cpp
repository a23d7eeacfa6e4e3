#include "editing/FindBarHostView.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>

#include "editing/FindBarState.h"
#include "editing/WidgetFocusTarget.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::editing {

namespace {

constexpr const char* kHostStyle = R"css(
.penvarro-find-host {
  background-color: @theme_bg_color;
  box-shadow: inset 0 -1px alpha(currentColor, 0.15);
}
)css";

void installHostStyle(Gtk::Widget& widget) {
    auto display = widget.get_display();
    if (!display) return;
    static constexpr const char* key = "penvarro-find-host-style";
    if (g_object_get_data(G_OBJECT(display->gobj()), key)) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kHostStyle);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(display->gobj()), key, GINT_TO_POINTER(1));
}

} // namespace

FindBarHostView::FindBarHostView(std::shared_ptr<FindBarState> state, ModePorts ports)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(std::move(state)) {
    installHostStyle(*this);
    add_css_class("penvarro-find-host");
    set_hexpand(true);
    // The bar's fields have small minimum widths, and the clip takes none of the bar's: a
    // narrow window (or a wide sidebar) squeezes and then clips the bar instead of growing.
    clip_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    clip_.set_propagate_natural_width(true);
    clip_.set_propagate_natural_height(true);
    clip_.set_has_frame(false);
    clip_.set_hexpand(true);
    clip_.set_child(bar_);
    append(clip_);

    Coordinator::Ports coordinatorPorts;
    coordinatorPorts.findMode = std::move(ports.findMode);
    coordinatorPorts.setFindMode = std::move(ports.setFindMode);
    coordinatorPorts.currentFocus = [this]() -> std::shared_ptr<FocusTarget> {
        auto* root = get_root();
        auto* focus = root ? root->get_focus() : nullptr;
        if (!focus || bar_.contains(focus)) return nullptr;
        return std::make_shared<WidgetFocusTarget>(*focus);
    };
    coordinatorPorts.post = [](std::function<void()> step) {
        // After the pane has revealed and laid out the bar.
        platform::gtk::connectIdleOnce("FindBarHostView step", std::move(step));
    };
    coordinator_ = Coordinator::create(state_, std::move(coordinatorPorts));
    coordinator_->attach(bar_.model());
    coordinator_->syncFromState();

    std::weak_ptr<FindBarState> weakState = state_;
    loop_ = platform::ObservationLoop::make(
        [weakState] {
            auto state = weakState.lock();
            if (!state) return;
            (void)state->supportsReplace();
            (void)state->supportsSearchOptions();
            (void)state->searchText();
            (void)state->replaceText();
            (void)state->caseSensitive();
            (void)state->useRegex();
            (void)state->wholeWord();
            (void)state->matchCount();
            (void)state->currentMatchIndex();
            (void)state->hasCounterAnswer();
        },
        [this] {
            coordinator_->syncFromState();
            // A target that cannot replace closes the row at once.
            coordinator_->applyMode(mode_);
        });
}

FindBarHostView::~FindBarHostView() {
    if (loop_) loop_->setIsActive(false);
}

void FindBarHostView::setMode(FindMode mode) {
    mode_ = mode;
    coordinator_->syncFromState();
    coordinator_->applyMode(mode);
}

} // namespace penvarro::editing
