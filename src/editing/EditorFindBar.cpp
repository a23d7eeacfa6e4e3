/*
 * Builds the find bar's widgets and connects them to the model, which holds the texts, flags and
 * recent searches. User input goes from a signal handler to the model, and the model answers
 * through the view methods here, which write to the widgets. Those writes emit the same signals as
 * user input, so settingText_ and settingToggle_ mark them and the handlers ignore them. The
 * counter is animated on the label's frame clock, and the end of a fade-out is reported back to
 * the model, which then asks for the fade-in.
 */
#include "editing/EditorFindBar.h"

#include <algorithm>

#include <gdkmm/frameclock.h>
#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/root.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "platform/Log.h"

namespace penvarro::editing {

namespace {

// The logger is created on first use, so it does not depend on the order in which static objects
// are initialised.
const platform::Logger& editorFindBarLog() {
    static const platform::Logger log{"com.penvarro.app", "FindBar"};
    return log;
}

// Rows of 24 px: the bar is 32 px with the search row, 60 with both.
constexpr const char* kFindBarStyle = R"css(
.penvarro-find-bar entry,
.penvarro-find-bar button {
  min-height: 24px;
  padding-top: 0;
  padding-bottom: 0;
}
.penvarro-find-bar button { min-width: 24px; }
/* Compact: the bar with its widest counter fits beside the sidebar in a window of the default width. */
.penvarro-find-bar button.text-button { padding-left: 4px; padding-right: 4px; }
.penvarro-find-bar button.image-button { padding-left: 2px; padding-right: 2px; }
.penvarro-find-bar checkbutton { min-height: 24px; padding: 0; }
.penvarro-find-counter { font-size: smaller; }
)css";

// Adds the style sheet once per display, however many bars are created. A marker stored on the
// display object records that it is done, and a widget without a display is skipped.
void installFindBarStyle(Gtk::Widget& widget) {
    auto display = widget.get_display();
    if (!display) return;
    static constexpr const char* key = "penvarro-find-bar-style";
    if (g_object_get_data(G_OBJECT(display->gobj()), key)) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kFindBarStyle);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The value 1 is just a non-null marker; the check above tests for presence and nothing is
    // freed through it.
    g_object_set_data(G_OBJECT(display->gobj()), key, GINT_TO_POINTER(1));
}

// A shortcut as GTK shows it ("Shift+Return").
std::string keyLabel(guint keyval, GdkModifierType modifiers) {
    // GTK returns a newly allocated string, so it is copied into the std::string and then released
    // with g_free.
    gchar* label = gtk_accelerator_get_label(keyval, modifiers);
    std::string text = label ? label : "";
    g_free(label);
    return text;
}

// The data handed to the C signal handler in trackComposition: which model to tell, and about
// which field.
struct CompositionWatch {
    EditorFindBarModel* model;
    FindBarField field;
};

} // namespace

// State of one running counter fade. A startMicros of -1 means that no frame has been drawn yet;
// the first tick fills it in.
struct EditorFindBar::CounterAnimation {
    gint64 startMicros = -1;
    double from = 1.0;
    double to = 1.0;
    double seconds = 0.0;
    bool easeIn = false;
    std::function<void()> done;
};

// The order matters: rebuildSearchMenu writes to actions_ and searchMenu_, which buildActions and
// buildLayout create.
EditorFindBar::EditorFindBar() : Gtk::Box(Gtk::Orientation::VERTICAL, 4) {
    installFindBarStyle(*this);
    add_css_class("penvarro-find-bar");
    set_hexpand(true);
    buildActions();
    buildLayout();
    rebuildSearchMenu();
}

// The tick callback captures this, so it is removed before the members go away. The destructor is
// defined here because CounterAnimation is complete only in this file.
EditorFindBar::~EditorFindBar() {
    stopCounterAnimation();
}

// Walks up the parent chain from the widget. A null widget gives false.
bool EditorFindBar::contains(const Gtk::Widget* widget) const {
    for (auto* at = widget; at; at = at->get_parent())
        if (at == this) return true;
    return false;
}

// Creates the actions that the options menu names with the "findbar." prefix. The option handlers
// only ask the model to toggle; the check mark changes when the model calls rebuildSearchMenu,
// which writes the new state back.
void EditorFindBar::buildActions() {
    actions_ = Gio::SimpleActionGroup::create();
    auto option = [this](const char* name, EditorFindBarModel::Option which) {
        actions_->add_action_bool(
            name, [this, which] { model_.toggleOption(which); }, false);
    };
    option("caseSensitive", EditorFindBarModel::Option::caseSensitive);
    option("regex", EditorFindBarModel::Option::useRegex);
    option("wholeWord", EditorFindBarModel::Option::wholeWord);
    actions_->add_action_with_parameter("recent", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        const int index = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get();
        // A negative index would turn into a huge number in the cast to size_t, so it is dropped
        // first; the model checks the upper bound.
        if (index >= 0) model_.chooseRecentSearch(static_cast<std::size_t>(index));
    });
    actions_->add_action("clearRecent", [this] { model_.clearRecentSearches(); });
    insert_action_group("findbar", actions_);
}

void EditorFindBar::buildLayout() {
    set_margin_start(10);
    set_margin_end(10);
    set_margin_top(4);
    set_margin_bottom(4);

    // Search row: field, options, counter, previous/next, Done, Replace.
    searchRow_.set_size_request(-1, 24);
    searchField_.set_property("placeholder-text", Glib::ustring("Find"));
    searchField_.set_hexpand(true);
    // Small minimum widths: a narrow window squeezes the fields instead of growing.
    searchField_.set_width_chars(1);
    searchField_.set_valign(Gtk::Align::CENTER);
    // The changed signal fires on every edit, without the delay that SearchEntry applies to
    // search-changed, so the model's copy of the text stays in step with the field.
    searchField_.signal_changed().connect([this] {
        if (settingText_) return;
        editorFindBarLog().debug("Find field holds {} characters", searchField_.get_text().size());
        model_.searchFieldEdited(searchField_.get_text());
    });
    trackComposition(searchField_, FindBarField::search);
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([] { editorFindBarLog().info("Find field took the keyboard focus"); });
    searchField_.add_controller(focus);

    searchMenu_ = Gio::Menu::create();
    optionsButton_.set_icon_name("emblem-system-symbolic");
    optionsButton_.set_tooltip_text("Search Options");
    optionsButton_.set_menu_model(searchMenu_);
    optionsButton_.set_valign(Gtk::Align::CENTER);
    optionsButton_.add_css_class("flat");

    counterLabel_.add_css_class("dim-label");
    counterLabel_.add_css_class("penvarro-find-counter");
    counterLabel_.add_css_class("numeric");
    counterLabel_.set_xalign(1.0);
    counterLabel_.set_valign(Gtk::Align::CENTER);

    navigation_.add_css_class("linked");
    navigation_.set_valign(Gtk::Align::CENTER);
    previousButton_.set_icon_name("go-up-symbolic");
    previousButton_.set_tooltip_text("Previous Match (" + keyLabel(GDK_KEY_Return, GDK_SHIFT_MASK) + ")");
    // The button shows only an icon, so assistive technology needs a name for it. The final -1
    // ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(previousButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Previous",
                                   -1);
    nextButton_.set_icon_name("go-down-symbolic");
    nextButton_.set_tooltip_text("Next Match (" + keyLabel(GDK_KEY_Return, GdkModifierType(0)) + ")");
    gtk_accessible_update_property(GTK_ACCESSIBLE(nextButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Next", -1);
    previousButton_.signal_clicked().connect([this] { model_.navigate(false); });
    nextButton_.signal_clicked().connect([this] { model_.navigate(true); });
    navigation_.append(previousButton_);
    navigation_.append(nextButton_);

    doneButton_.set_tooltip_text("Close (" + keyLabel(GDK_KEY_Escape, GdkModifierType(0)) + ")");
    doneButton_.set_valign(Gtk::Align::CENTER);
    doneButton_.signal_clicked().connect([this] { model_.done(); });

    replaceToggle_.set_tooltip_text("Show Replace Row (" +
                                    keyLabel(GDK_KEY_f, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)) + ")");
    replaceToggle_.set_valign(Gtk::Align::CENTER);
    replaceToggle_.signal_toggled().connect([this] {
        if (settingToggle_) return;
        model_.replaceToggleClicked(replaceToggle_.get_active());
        // The row follows the window's find mode; until it does, the button shows the row.
        settingToggle_ = true;
        // If the delegate refused the change, this puts the check mark back. Without the guard,
        // set_active would emit toggled again and report a second click to the model.
        replaceToggle_.set_active(model_.showReplace());
        settingToggle_ = false;
    });

    searchRow_.append(searchField_);
    searchRow_.append(optionsButton_);
    searchRow_.append(counterLabel_);
    searchRow_.append(navigation_);
    searchRow_.append(doneButton_);
    searchRow_.append(replaceToggle_);
    append(searchRow_);

    // Replace row: field, Replace, All.
    replaceRow_.set_size_request(-1, 24);
    replaceField_.set_placeholder_text("Replace");
    replaceField_.set_hexpand(true);
    replaceField_.set_width_chars(4);
    replaceField_.set_valign(Gtk::Align::CENTER);
    replaceField_.signal_changed().connect([this] {
        if (!settingText_) model_.replaceFieldEdited(replaceField_.get_text());
    });
    trackComposition(replaceField_, FindBarField::replace);
    replaceButton_.set_valign(Gtk::Align::CENTER);
    replaceButton_.signal_clicked().connect([this] { model_.replaceClicked(); });
    // Alt+A presses All from the keyboard.
    replaceAllButton_.set_label("_All");
    // With use_underline on, the underscore in "_All" marks A as the mnemonic instead of being
    // shown.
    replaceAllButton_.set_use_underline(true);
    replaceAllButton_.set_valign(Gtk::Align::CENTER);
    replaceAllButton_.signal_clicked().connect([this] { model_.replaceAllClicked(); });
    replaceRow_.append(replaceField_);
    replaceRow_.append(replaceButton_);
    replaceRow_.append(replaceAllButton_);
    replaceRow_.set_visible(false);
    append(replaceRow_);
    // The request leaves out the margins, which GTK adds outside it. With the search row alone it
    // is 32 - 4 - 4 = 24; with both rows it is 60 - 8 = 52, which is two rows of 24 and the box
    // spacing of 4.
    set_size_request(-1, model_.height() - get_margin_top() - get_margin_bottom());

    keys_ = Gtk::EventControllerKey::create();
    // In the capture phase the bar sees a key before the focused text field does. Otherwise the
    // field could use up Return, Tab or Escape itself.
    keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The false connects the handler ahead of the default one, so that its return value can stop
    // the key.
    keys_->signal_key_pressed().connect(sigc::mem_fun(*this, &EditorFindBar::onKeyPressed), false);
    add_controller(keys_);
}

// Keeps the model informed of whether an input method is composing text in the field. While it is,
// the model refuses outside text for that field and onKeyPressed lets the keys through.
void EditorFindBar::trackComposition(Gtk::Editable& field, FindBarField which) {
    // The text widget inside the field carries the input method's preedit.
    GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(field.gobj()));
    if (!text) return;
    // The signal connection owns the watch: the destroy callback passed below deletes it when the
    // handler is disconnected or the text widget is finalized. The model pointer stays usable
    // because model_ is declared before the fields and so is destroyed after them.
    auto* watch = new CompositionWatch{&model_, which};
    g_signal_connect_data(
        text, "preedit-changed", G_CALLBACK(+[](GtkWidget*, const char* preedit, gpointer data) {
            auto* w = static_cast<CompositionWatch*>(data);
            // A null or empty preedit counts as no composition, so the flag clears when the input
            // method empties its text.
            w->model->setComposing(w->field, preedit && *preedit);
        }),
        watch, [](gpointer data, GClosure*) { delete static_cast<CompositionWatch*>(data); }, GConnectFlags(0));
}

// Routes a key to the model when the focus is in one of the two fields. Returning false lets the
// key travel on, so buttons in the bar keep their normal key handling.
bool EditorFindBar::onKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    if (!focus) return false;
    FindBarField field;
    // The focus normally sits on the text widget inside the entry, not on the entry itself, which
    // is why descendants are tested too.
    if (focus == &searchField_ || focus->is_ancestor(searchField_)) {
        field = FindBarField::search;
    } else if (focus == &replaceField_ || focus->is_ancestor(replaceField_)) {
        field = FindBarField::replace;
    } else {
        return false;
    }
    // Keys that end or steer an input-method composition are the input method's.
    if (model_.isComposing(field)) return false;
    return model_.handleKey(field, model::keyEventFromToolkitState(keyval, static_cast<std::uint32_t>(state)));
}

// Shows text that came from the model. The changed signal is emitted inside set_text, so holding
// the flag for the length of these calls is enough to keep the text from going back as an edit.
// Position -1 puts the cursor at the end.
void EditorFindBar::showSearchText(const std::string& text) {
    settingText_ = true;
    searchField_.set_text(text);
    searchField_.set_position(-1);
    settingText_ = false;
}

// Works like showSearchText and shares its flag, which is enough because the calls run one after
// the other.
void EditorFindBar::showReplaceText(const std::string& text) {
    settingText_ = true;
    replaceField_.set_text(text);
    replaceField_.set_position(-1);
    settingText_ = false;
}

// Brings the row, the check button and the bar's height into line with the model, which has
// already stored the new flag when it calls here. The height must therefore be read from the model
// at this point and not before.
void EditorFindBar::showReplaceRow(bool shown) {
    replaceRow_.set_visible(shown);
    settingToggle_ = true;
    replaceToggle_.set_active(shown);
    settingToggle_ = false;
    set_size_request(-1, model_.height() - get_margin_top() - get_margin_bottom());
    // The replace field leaves with its row: the focus goes back to the search field.
    if (!shown) {
        auto* root = get_root();
        auto* focus = root ? root->get_focus() : nullptr;
        if (focus && (focus == &replaceField_ || focus->is_ancestor(replaceField_))) searchField_.grab_focus();
    }
}

void EditorFindBar::showReplaceControls(bool shown) {
    replaceToggle_.set_visible(shown);
}

// Refills the existing menu object, so the options button keeps its model. The model calls this
// whenever an option or the list of recent searches changes.
void EditorFindBar::rebuildSearchMenu() {
    searchMenu_->remove_all();
    if (model_.showsSearchOptions()) {
        auto options = Gio::Menu::create();
        options->append("Case Sensitive", "findbar.caseSensitive");
        options->append("Regular Expression", "findbar.regex");
        options->append("Whole Word", "findbar.wholeWord");
        searchMenu_->append_section(options);
    }
    auto setState = [this](const char* name, bool on) {
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name))) {
            // set_state stores the value without activating the action, so the toggle handler does
            // not run again.
            action->set_state(Glib::Variant<bool>::create(on));
            // Disabling the action as well as leaving out its section keeps it from being
            // activated by name while options are not offered.
            action->set_enabled(model_.showsSearchOptions());
        }
    };
    setState("caseSensitive", model_.caseSensitive());
    setState("regex", model_.useRegex());
    setState("wholeWord", model_.wholeWord());

    auto recents = Gio::Menu::create();
    const auto& recent = model_.recentSearches();
    for (std::size_t i = 0; i < recent.size(); ++i) {
        auto item = Gio::MenuItem::create(recent[i], "");
        // The target is a position in the list as it is now. Any change to the list must rebuild
        // the menu, or an entry would pick a different search than the one it shows.
        item->set_action_and_target("findbar.recent", Glib::Variant<int>::create(static_cast<int>(i)));
        recents->append_item(item);
    }
    if (!recent.empty()) searchMenu_->append_section("Recent Searches", recents);
    auto clear = Gio::Menu::create();
    clear->append("Clear Recent Searches", "findbar.clearRecent");
    searchMenu_->append_section(clear);
    // The clear entry stays in the menu when there is nothing to clear, but is greyed out.
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action("clearRecent")))
        action->set_enabled(!recent.empty());
}

// Shows text at once. A fade stopped halfway leaves the label partly transparent, so the opacity
// is set back to 1 here.
void EditorFindBar::showCounterText(const std::string& text) {
    stopCounterAnimation();
    counterLabel_.set_text(text);
    counterLabel_.set_opacity(1.0);
    editorFindBarLog().debug("Find counter shows “{}”", platform::pub(text));
}

// The first half of a text change, lasting 80 ms. The generation travels with the callback so that
// the model can tell whether this fade is still the current one.
void EditorFindBar::fadeCounterOut(std::uint64_t generation) {
    animateCounter(0.0, 0.08, false, [this, generation] { model_.counterFadedOut(generation); });
}

// The second half, lasting 120 ms. The model calls it after the fade-out has reached zero opacity,
// so the text is swapped while the label is invisible.
void EditorFindBar::fadeCounterIn(const std::string& text) {
    counterLabel_.set_text(text);
    editorFindBarLog().debug("Find counter shows “{}”", platform::pub(text));
    animateCounter(1.0, 0.12, true, [] {});
}

void EditorFindBar::focusField(FindBarField field) {
    if (field == FindBarField::search) {
        searchField_.grab_focus();
    } else {
        replaceField_.grab_focus();
    }
}

void EditorFindBar::selectSearchText() {
    // An end position of -1 means the end of the text, so the whole search is selected and typing
    // replaces it.
    searchField_.select_region(0, -1);
}

// Follows GTK's setting for animations; without a settings object, motion is allowed. The
// const_cast is there because get_settings is called on a non-const widget.
bool EditorFindBar::prefersReducedMotion() const {
    auto settings = const_cast<EditorFindBar*>(this)->get_settings();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

// Drops a running fade without calling its done function. An id of 0 means that no callback is
// installed, so calling this twice is harmless.
void EditorFindBar::stopCounterAnimation() {
    if (counterTick_) counterLabel_.remove_tick_callback(counterTick_);
    counterTick_ = 0;
    counterAnimation_.reset();
}

void EditorFindBar::animateCounter(double to, double seconds, bool easeIn, std::function<void()> done) {
    stopCounterAnimation();
    // Nothing draws the frames of a label that is not on screen: the end state at once.
    if (!counterLabel_.get_mapped() || prefersReducedMotion()) {
        counterLabel_.set_opacity(to);
        // Here done runs before animateCounter returns. A caller must have its own state in order
        // before it starts a fade.
        done();
        return;
    }
    counterAnimation_ = std::make_unique<CounterAnimation>();
    // Starting from the current opacity keeps a fade that overtakes another from jumping.
    counterAnimation_->from = counterLabel_.get_opacity();
    counterAnimation_->to = to;
    counterAnimation_->seconds = seconds;
    counterAnimation_->easeIn = easeIn;
    counterAnimation_->done = std::move(done);
    counterTick_ = counterLabel_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        auto& a = *counterAnimation_;
        const gint64 now = clock->get_frame_time();
        // Time counts from the first drawn frame, so a wait before that frame does not shorten the
        // fade.
        if (a.startMicros < 0) a.startMicros = now;
        // Frame times are in microseconds. For the 0.08 s fade-out, 40000 µs after the start gives
        // 40000 / 80000 = 0.5, and a late frame is capped at 1.
        const double progress = std::min(1.0, double(now - a.startMicros) / (a.seconds * 1e6));
        // At progress 0.5, ease-in gives 0.25 and ease-out gives 0.75. A fade-out from 1 to 0 is
        // then at opacity 1 - 0.75 = 0.25.
        const double eased = a.easeIn ? progress * progress : 1.0 - (1.0 - progress) * (1.0 - progress);
        counterLabel_.set_opacity(a.from + (a.to - a.from) * eased);
        if (progress < 1.0) return true;
        // The function is moved out and the state cleared before it runs, because it may start the
        // next fade through fadeCounterIn. With counterTick_ still set, that fade would remove the
        // callback now running; clearing afterwards would destroy the new fade's state.
        auto finished = std::move(a.done);
        counterTick_ = 0;
        counterAnimation_.reset();
        if (finished) finished();
        // Returning false removes this callback. A fade started by finished has a callback of its
        // own and goes on.
        return false;
    });
}

} // namespace penvarro::editing
