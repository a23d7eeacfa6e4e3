#include "editing/FindBarHostView.h"

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>

#include "editing/FindBarState.h"
#include "editing/WidgetFocusTarget.h"
#include "platform/Log.h"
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

const platform::Logger& findBarHostLog() {
    static const platform::Logger log{"com.penvarro.app", "FindBar"};
    return log;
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
    // Whether the whole bar shows or its end is clipped, for whoever reads the log (the
    // program's end-to-end tests check that the bar fits).
    clip_.get_hadjustment()->signal_changed().connect([this] {
        if (mode_ == FindMode::hidden || !findBarHostLog().enabled(platform::LogLevel::Debug)) return;
        auto adjustment = clip_.get_hadjustment();
        const std::pair<int, int> widths{static_cast<int>(adjustment->get_page_size()),
                                         static_cast<int>(adjustment->get_upper())};
        if (widths == loggedWidths_ || widths.first <= 0) return;
        loggedWidths_ = widths;
        findBarHostLog().debug("Find bar is {} px wide and needs {} px", widths.first, widths.second);
    });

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
    coordinatorPorts.deliverKeys = [this](std::vector<SearchFieldKeys::Key> keys) { giveKeys(std::move(keys)); };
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
    fieldShown_.disconnect();
    if (keyHold_ && keyHoldWindow_) gtk_widget_remove_controller(keyHoldWindow_, keyHold_);
}

void FindBarHostView::root_vfunc() {
    Gtk::Box::root_vfunc();
    auto* root = get_root();
    if (!root || keyHoldWindow_) return;
    keyHoldWindow_ = GTK_WIDGET(root->gobj());
    keyHold_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_name(keyHold_, "penvarro-search-field-keys");
    gtk_event_controller_set_propagation_phase(keyHold_, GTK_PHASE_CAPTURE);
    g_signal_connect(keyHold_, "event", G_CALLBACK(holdKeyForSearchField), this);
    // The window owns the controller from now on.
    gtk_widget_add_controller(keyHoldWindow_, keyHold_);
}

void FindBarHostView::unroot_vfunc() {
    if (keyHold_ && keyHoldWindow_) gtk_widget_remove_controller(keyHoldWindow_, keyHold_);
    keyHold_ = nullptr;
    keyHoldWindow_ = nullptr;
    Gtk::Box::unroot_vfunc();
}

gboolean FindBarHostView::holdKeyForSearchField(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<FindBarHostView*>(data);
    const auto type = gdk_event_get_event_type(event);
    if (type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE) return FALSE;
    auto& keys = self->state_->searchFieldKeys();
    // Keys already given to the field wait for it to show: those typed since wait behind them,
    // else they would reach a field that takes no typing yet, or overtake the earlier ones.
    const bool queuedForField = self->fieldShown_.connected();
    if (!keys.isExpecting() && !queuedForField) return FALSE;
    SearchFieldKeys::Key key(gdk_event_ref(event), [](const void* held) {
        gdk_event_unref(static_cast<GdkEvent*>(const_cast<void*>(held)));
    });
    if (queuedForField) {
        if (std::find(self->keysForField_.begin(), self->keysForField_.end(), key) != self->keysForField_.end()) {
            return TRUE;
        }
        self->keysForField_.push_back(std::move(key));
        // The field lost the keyboard before it showed, or too much waits: all go on, in order.
        if (!self->fieldWaitsToShow() || self->keysForField_.size() >= SearchFieldKeys::maxWaiting) {
            self->fieldShown_.disconnect();
            self->putKeys();
        }
        return TRUE;
    }
    return keys.hold(key) ? TRUE : FALSE;
}

void FindBarHostView::giveKeys(std::vector<SearchFieldKeys::Key> keys) {
    keysForField_.insert(keysForField_.end(), std::make_move_iterator(keys.begin()),
                         std::make_move_iterator(keys.end()));
    // The field can have the keyboard before the pane has revealed the bar, and a text widget
    // that is not on screen takes no typing: the keys wait until it shows.
    if (fieldWaitsToShow()) {
        if (!fieldShown_.connected()) {
            fieldShown_ = bar_.searchField().signal_map().connect([this] {
                fieldShown_.disconnect();
                putKeys();
            });
        }
        return;
    }
    putKeys();
}

bool FindBarHostView::fieldWaitsToShow() {
    auto* text = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(bar_.searchField().gobj())));
    return text && gtk_widget_has_focus(text) && !gtk_widget_get_mapped(text);
}

void FindBarHostView::putKeys() {
    auto keys = std::move(keysForField_);
    keysForField_.clear();
    // Back into the display's queue, in the order typed: each goes where the keyboard is now,
    // through the window's shortcuts and controllers as it would have when typed.
    for (const auto& key : keys) {
        auto* event = static_cast<GdkEvent*>(const_cast<void*>(key.get()));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_display_put_event(gdk_event_get_display(event), event);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

void FindBarHostView::setMode(FindMode mode) {
    mode_ = mode;
    // Closed before the field showed: the keys that waited for it go where the keyboard is.
    if (mode == FindMode::hidden && !keysForField_.empty()) {
        fieldShown_.disconnect();
        putKeys();
    }
    coordinator_->syncFromState();
    coordinator_->applyMode(mode);
}

} // namespace penvarro::editing
