/*
 * Shows the data source's rows in a GTK list and passes clicks, keys, menus and drags back to it,
 * or to the tree adapter for renaming, trashing, dragging and spring loading of files. create
 * builds the widgets and their callbacks; startFollowing has to be called after it to fill the
 * list and to follow the store, the controller and Git status. A change goes to the data source
 * first and returns as a reload or a refresh, which edits the list stores in place so that GTK
 * keeps the expansion and selection of surviving rows. `restoring_` is set while the code itself
 * opens rows, so that this is not recorded as the user's doing.
 */
#include "sidebar/SidebarRootOutline.h"

#include <gdk/gdk.h>
#include <gtkmm/listview.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "detail/EditorHostApplication.h"
#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "filetree/SidebarSectionItem.h"
#include "git/GitStatusManager.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/DropOwnership.h"
#include "platform/gtk/FileClipboard.h"
#include "sidebar/FileIconCache.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarFileTreeRules.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarMenuView.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarTreeAdapter.h"

namespace penvarro::sidebar {

using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;

namespace {

const platform::Logger& sidebarRootOutlineLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// Marks drag content made by one root outline, and carries a pin row's position.
constexpr const char* ownerKey = "penvarro-root-outline";
constexpr const char* pinRowKey = "penvarro-pin-row";

// The provider takes its own reference to the bytes, so the local one is released here. The caller
// owns the provider that is returned.
GdkContentProvider* textProvider(const char* mimeType, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, bytes);
    g_bytes_unref(bytes);
    return provider;
}

// GFile does the escaping, for example of a space as %20, so a path must not be escaped before it
// is passed in. A path without a URI gives an empty string.
std::string fileURI(const FileURL& url) {
    GFile* file = g_file_new_for_path(url.path().c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

} // namespace

// Done in two steps because weak_from_this yields an empty pointer until a shared pointer owns the
// object. Run from the constructor, build would hand out callbacks that never reach the outline.
std::shared_ptr<SidebarRootOutline> SidebarRootOutline::create(std::shared_ptr<SidebarRootDataSource> source) {
    std::shared_ptr<SidebarRootOutline> outline(new SidebarRootOutline(std::move(source)));
    outline->build();
    return outline;
}

// The source must not be null, since the tree adapter is built from its controller and file
// service. The adapter is given the view without owning it.
SidebarRootOutline::SidebarRootOutline(std::shared_ptr<SidebarRootDataSource> source)
    : source_(std::move(source)), outline_(std::make_unique<SidebarOutlineView>()),
      fileRows_(std::make_unique<SidebarTreeAdapter>(source_->sidebarController(), source_->fileOperationService())) {
    fileRows_->outline = outline_.get();
}

SidebarRootOutline::~SidebarRootOutline() {
    // The loop is null when startFollowing was never called.
    if (loop_) loop_->setIsActive(false);
    if (auto manager = source_->gitStatusManager.lock()) manager->removeStatusChangeListener(pinStatusListener_);
    if (const auto& controller = source_->sidebarController()) controller->removeGitStatusListener(fileStatusListener_);
    // The handlers of these controllers capture a bare `this`. The list widget can be kept alive
    // by others after this object is gone, so they are taken off it here and cannot call into a
    // destroyed outline.
    auto& list = outline_->listView();
    list.remove_controller(dragSource_);
    list.remove_controller(dropTarget_);
    list.remove_controller(click_);
}

void SidebarRootOutline::build() {
    // The callbacks stored in the view and the data source hold this weak pointer. A shared one
    // would make a cycle, since the outline owns both of them, and it would never be freed.
    std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
    outline_->interactionHandler = weak;
    outline_->onExpansionChanged = [weak](const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
        if (auto self = weak.lock()) self->expansionChanged(item, expanded);
    };
    source_->setOutline(weak);
    outline_->didBindSection = [weak](SidebarOutlineItem& item, SidebarSectionHeaderCell& cell) {
        if (auto self = weak.lock()) self->configureSectionCell(item, cell);
    };
    // File rows are renamed in place as in the folder outline; the field opens once the row's
    // cell is drawn.
    outline_->didBindItem = [weak](SidebarOutlineItem& item, SidebarItemCell& cell) {
        if (auto self = weak.lock()) self->fileRows_->cellBound(item, cell);
    };
    // Kept as a callback because the menu's rename and the rename of a newly made folder both go
    // through it.
    beginRename = [weak](unsigned row) {
        if (auto self = weak.lock()) self->fileRows_->startRename(row);
    };
    // A handler the owner has already set is kept; the desktop's default is used just when there
    // is none.
    if (!source_->openWithDefaultApp) source_->openWithDefaultApp = platform::DesktopLauncher::openWithDefaultApp;

    auto& list = outline_->listView();
    // After the outline's own press handling, which notes a click on an expander.
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    // In the capture phase the gesture sees the press before the widgets inside the rows do.
    click_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Acted on at release, for the row pressed (with the expander the outline noted at the press),
    // so that pressing a row to drag it does nothing: a drag cancels the click.
    click_->signal_pressed().connect([this](int presses, double x, double y) {
        // A press away from any expander is stored as -1. Row numbers start at 0, so the
        // comparison in handleClick then fails for whatever row is under the pointer.
        press_ = Press{presses, x, y, outline_->disclosureClickRow().value_or(-1)};
    });
    // The press is taken out of `press_` before it is handled, so a release without a stored
    // press, as after a cancel, does nothing.
    click_->signal_released().connect([this](int, double, double) {
        if (auto press = std::exchange(press_, std::nullopt)) handleClick(*press);
    });
    click_->signal_cancel().connect([this](Gdk::EventSequence*) { press_.reset(); });
    list.add_controller(click_);

    dragSource_ = Gtk::DragSource::create();
    // Other programs choose between the two for themselves.
    dragSource_->set_actions(Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    dragSource_->signal_prepare().connect(
        [this](double x, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            // Returning no content keeps GTK from starting a drag, which is what happens below the
            // last row and on section headers.
            auto row = outline_->rowAtPoint(x, y);
            auto content = row ? dragContent(*row) : Glib::RefPtr<Gdk::ContentProvider>();
            // The row's icon goes with the pointer, as from the folder outline.
            auto item = content ? outline_->itemAt(*row) : nullptr;
            // The conditional makes a new optional, and binding it to a const reference keeps it
            // alive to the end of the handler.
            const auto& icon = item ? item->configuration().icon : std::nullopt;
            if (icon && !icon->path.empty())
                if (auto texture = FileIconCache::shared().icon(icon->path, icon->tinted, outline_->get_scale_factor()))
                    dragSource_->set_icon(texture, 0, 0);
            return content;
        },
        false);
    list.add_controller(dragSource_);

    // Reads what the folder outline reads: the sidebar's own rows, a URI list as offered, or a
    // file list.
    dropTarget_ = Gtk::DropTarget::create(G_TYPE_INVALID, Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    // The target is created without a type because it takes several, and they are set here
    // instead.
    dropTarget_->set_gtypes(
        {SidebarDragContent::fileMoveValueType(), SidebarDragContent::uriListTextValueType(), GDK_TYPE_FILE_LIST});
    // Makes GTK read the value while the pointer is still moving, so that dragMotion can decide by
    // the files themselves. Until the value has arrived, dragMotion gives a provisional answer.
    dropTarget_->set_preload(true);
    // Entering and moving share one handler, so the first position inside the list is decided like
    // any later one.
    auto motion = [this](double x, double y) { return dragMotion(dropTarget_->get_value(), x, y); };
    dropTarget_->signal_enter().connect(motion, false);
    dropTarget_->signal_motion().connect(motion, false);
    dropTarget_->signal_leave().connect([this] { dragLeft(); });
    dropTarget_->signal_drop().connect(
        [this](const Glib::ValueBase& value, double x, double y) { return drop(value, x, y); }, false);
    list.add_controller(dropTarget_);
    platform::gtk::markTakesOwnDrops(GTK_WIDGET(list.gobj()));
}

void SidebarRootOutline::startFollowing() {
    std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
    // The first callback reads values and discards them: it names what the loop watches. The
    // second acts on changes, so a value it comes to depend on has to be read in the first as
    // well.
    loop_ = platform::ObservationLoop::make(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            const auto& source = self->source_;
            if (source->store()) {
                (void)source->store()->pinnedLocations();
                (void)source->store()->pinnedLocationFileTagRevision();
            }
            if (const auto& controller = source->sidebarController()) {
                (void)controller->selectedPin();
                (void)controller->fileTreeRoot();
                (void)controller->tree().treeVersion();
                (void)controller->tree().outlineContentRevision();
                (void)controller->pendingReveal();
            }
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            const auto& source = self->source_;
            // Either of the next two updates may reload the list. Comparing the count shows
            // whether one did, which saves a second reload or a needless refresh.
            const auto before = source->reloadCount();
            if (source->store()) source->updatePinnedLocations(source->store()->pinnedLocations());
            source->syncWithController();
            if (source->reloadCount() == before) {
                // Selecting a pin or letting it go can show or hide the browse section while the
                // pin list and the tree's counters stay the same. That needs a reload; what
                // remains, such as changed tags, is served by a refresh.
                if (source->showsBrowseSection() != self->showedBrowseSection_)
                    source->reloadAll();
                else
                    self->refreshVisibleRows();
            }
            // Comes last because a file can be revealed only once its row is in the list.
            self->revealPendingFile();
        });
    // The two listeners mirror the two sources in the data source's gitStatus: this manager
    // reports for pin rows, the controller for file rows. The flag passed to applyGitStatus says
    // which rows a change may touch.
    if (auto manager = source_->gitStatusManager.lock())
        pinStatusListener_ = manager->addStatusChangeListener([weak](const model::GitStatusChange& change) {
            if (auto self = weak.lock()) self->applyGitStatus(change, true);
        });
    if (const auto& controller = source_->sidebarController())
        fileStatusListener_ = controller->addGitStatusListener([weak](const model::GitStatusChange& change) {
            if (auto self = weak.lock()) self->applyGitStatus(change, false);
        });
    // The first fill. The first call of updatePinnedLocations reloads even without pins, and that
    // reload gives the view its content.
    if (source_->store()) source_->updatePinnedLocations(source_->store()->pinnedLocations());
    source_->syncWithController();
    revealPendingFile();
}

// Goes through every children list and not just the rows on screen, as the rows of a closed folder
// are kept and would otherwise show an old status when it opens again. `top_` is left out because
// it holds only section headers.
void SidebarRootOutline::applyGitStatus(const model::GitStatusChange& change, bool pins) {
    std::vector<Glib::RefPtr<SidebarOutlineItem>> moved;
    for (const auto& [key, entry] : childStores_) {
        for (unsigned i = 0; i < entry.store->get_n_items(); ++i) {
            auto item = entry.store->get_item(i);
            // Rows belonging to the other source are passed over: its listener takes care of them.
            if (!item || item->isSection() || item->id().isPinnedLocation() != pins) continue;
            // The status is asked afresh for every matching row here, not looked up in the change.
            if (change.fromAnotherSource) {
                auto root = rootItem(*item);
                if (root && item->setGitStatus(source_->gitStatus(*root))) moved.push_back(item);
                continue;
            }
            const auto& url = item->configuration().url;
            if (!url) continue;
            const bool isFolder = pins || (item->node() && item->node()->isDirectory());
            // A null result means the change does not speak of this row, whose status then stays
            // as it is.
            const auto* status = change.find(url->standardized().path(), isFolder);
            if (status && item->setGitStatus(*status)) moved.push_back(item);
        }
    }
    // Just the rows for which setGitStatus answered true are drawn again.
    outline_->reconfigureBoundRows(moved);
}

void SidebarRootOutline::revealPendingFile() {
    // Bound to a reference because the controller is tested and then used twice.
    const auto& controller = source_->sidebarController();
    // A reveal into a pinned folder is the tree's (it shows while a pin is selected).
    if (!controller || controller->selectedPin()) return;
    // This refers to state inside the controller and must not be used after the request is cleared
    // below. The request is cleared only when the row was found, so a file whose folder is not yet
    // read stays pending for a later pass.
    const auto& reveal = controller->pendingReveal();
    if (reveal && !reveal->navigationRootURL && source_->revealFile(reveal->url))
        controller->setPendingReveal(std::nullopt);
}

// --- Rows ---

Glib::RefPtr<SidebarOutlineItem> SidebarRootOutline::outlineItem(const SidebarRootItem& item) const {
    // The row object keeps what rootItem needs later to get back to the item: the section, the
    // node, or for a pin just the identifier.
    if (const auto* section = item.section()) return SidebarOutlineItem::createSection(*section);
    auto configuration = source_->configuration(item);
    configuration.gitStatus = source_->gitStatus(item);
    if (const auto* node = item.node()) return SidebarOutlineItem::create(std::move(configuration), *node);
    return SidebarOutlineItem::create(std::move(configuration));
}

// Keeps the Git status the row already has, because the listeners keep it current and asking again
// for each refreshed row would be wasted work. When the URL differs, as for a pin whose folder has
// moved, the old status belongs to another folder and a new one is read.
void SidebarRootOutline::refreshItem(SidebarOutlineItem& row, const SidebarRootItem& item) const {
    auto configuration = source_->configuration(item);
    if (configuration.url == row.configuration().url)
        configuration.gitStatus = row.configuration().gitStatus;
    else
        configuration.gitStatus = source_->gitStatus(item);
    row.setConfiguration(std::move(configuration));
}

// Sections and nodes are carried by the row itself, but a pin is looked up by its identifier. A
// row whose pin was removed in the meantime therefore gives nullopt, and callers must be ready for
// that.
std::optional<SidebarRootItem> SidebarRootOutline::rootItem(const SidebarOutlineItem& item) const {
    if (item.isSection()) return SidebarRootItem{item.section()};
    if (item.node()) return SidebarRootItem{item.node()};
    return source_->itemWithID(item.id());
}

namespace {

// Whether a row object still stands for `item`: the same section, the same node object, the
// same pin (what a pin row shows is taken afresh in any case).
bool standsFor(const SidebarOutlineItem& row, const SidebarRootItem& item) {
    if (const auto* section = item.section()) return row.section() == *section;
    // Compared by object, not by path: a node that was read anew for the same path gets a new row.
    if (const auto* node = item.node()) return row.node() == *node;
    if (const auto* pin = item.pin()) return row.id() == SidebarOutlineItemID::pinnedLocation(pin->id);
    return false;
}

// Titles of folders change when their chain grows; pins change in place.
bool showsChangingTitle(const SidebarRootItem& item) {
    if (item.pin()) return true;
    const auto* node = item.node();
    return node && *node && (*node)->isFolder();
}

} // namespace

// Brings the store to `items` with as few changes as possible. From rows a, b, c, d to items a, x,
// d, head is 1 and tail is 1, so b and c are replaced by x with splice(1, 2, {x}).
void SidebarRootOutline::updateStore(const Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>>& store,
                                     const std::vector<SidebarRootItem>& items) {
    const unsigned before = store->get_n_items();
    const unsigned after = static_cast<unsigned>(items.size());
    // The rows kept at both ends stay the same objects (the list keeps their expansion and
    // selection); only the middle is replaced.
    unsigned head = 0;
    while (head < before && head < after && standsFor(*store->get_item(head), items[head])) ++head;
    // The limits subtract `head` so that the two ends cannot overlap. `head` is never larger than
    // either count, so the unsigned subtraction does not wrap.
    unsigned tail = 0;
    while (tail < before - head && tail < after - head &&
           standsFor(*store->get_item(before - 1 - tail), items[after - 1 - tail]))
        ++tail;
    // Kept rows are the same objects, so changes to a pin or to the title of a chain have to be
    // written into them. Plain files are skipped.
    for (unsigned i = 0; i < head; ++i)
        if (showsChangingTitle(items[i])) refreshItem(*store->get_item(i), items[i]);
    // The kept end is counted backwards in both lists because their lengths can differ: with 4
    // rows and 3 items, i = 0 pairs row 3 with item 2.
    for (unsigned i = 0; i < tail; ++i)
        if (showsChangingTitle(items[after - 1 - i]))
            refreshItem(*store->get_item(before - 1 - i), items[after - 1 - i]);
    // Both counts have to match. If just the old one does, there are still items to insert, and if
    // just the new one does, there are still rows to remove.
    if (head + tail == before && head + tail == after) return;
    std::vector<Glib::RefPtr<SidebarOutlineItem>> fresh;
    fresh.reserve(after - head - tail);
    for (unsigned i = head; i < after - tail; ++i) fresh.push_back(outlineItem(items[i]));
    // A single splice tells the list about one change, so no state in between is ever shown.
    store->splice(head, before - head - tail, fresh);
}

// No model makes GTK treat the row as one that cannot open, which is the answer for pins and
// files. An empty store keeps the expander and can be filled later.
Glib::RefPtr<Gio::ListModel> SidebarRootOutline::childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item) {
    if (!item) return {};
    auto root = rootItem(*item);
    if (!root || !SidebarRootDataSource::isExpandable(*root)) return {};
    // The key is the address of the section or node. The entry's `owner` holds that object by
    // shared pointer, so while the entry exists the address cannot be taken over by another one.
    const void* key = item->isSection() ? static_cast<const void*>(item->section().get())
                                        : static_cast<const void*>(item->node().get());
    auto& entry = childStores_[key];
    // Filled just once. A folder that is closed and opened again gets the same store, which
    // reloadRows keeps up to date.
    if (!entry.store) {
        entry.owner = *root;
        entry.store = Gio::ListStore<SidebarOutlineItem>::create();
        updateStore(entry.store, source_->children(*root));
    }
    return entry.store;
}

// Identifiers are taken because row numbers shift as soon as rows are added or removed above.
std::vector<SidebarOutlineItemID> SidebarRootOutline::selectedIDs() const {
    std::vector<SidebarOutlineItemID> ids;
    for (auto row : outline_->selectedRows())
        if (auto item = outline_->itemAt(row)) ids.push_back(item->id());
    return ids;
}

void SidebarRootOutline::reloadRows() {
    // Read before any store changes, as replaced rows take their selection with them.
    const auto selectedBefore = selectedIDs();
    // Makes expansionChanged ignore the rows opened below, so they are neither recorded nor loaded
    // as if the user had opened them.
    restoring_ = true;
    // The store and the view's content are set up on the first call. Later calls edit the same
    // store, as setting new content would throw away the state of every row.
    if (!top_) {
        top_ = Gio::ListStore<SidebarOutlineItem>::create();
        updateStore(top_, source_->sectionItems());
        std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
        outline_->setContent(top_,
                             [weak](const Glib::RefPtr<SidebarOutlineItem>& item) -> Glib::RefPtr<Gio::ListModel> {
                                 // An outline that is already gone yields no children.
                                 auto self = weak.lock();
                                 return self ? self->childrenOf(item) : nullptr;
                             });
    } else {
        updateStore(top_, source_->sectionItems());
    }
    // Remembered for the observer, which reloads when the section's visibility no longer matches
    // it.
    showedBrowseSection_ = source_->showsBrowseSection();
    // Every children list the outline holds follows its row; lists of nodes gone from the tree go.
    const auto& controller = source_->sidebarController();
    for (auto it = childStores_.begin(); it != childStores_.end();) {
        const auto* node = it->second.owner.node();
        if (node && *node && controller) {
            const auto& index = controller->tree().urlNodeIndex;
            auto found = index.find((*node)->url());
            // A node that was replaced by another one for the same URL counts as gone too, since
            // its list would follow an object the tree no longer uses.
            if (found == index.end() || found->second != *node) {
                // erase returns the next entry, so the loop goes on without advancing again.
                it = childStores_.erase(it);
                continue;
            }
        }
        // Lists of closed folders are updated as well, so they are current when the folder is
        // opened next.
        updateStore(it->second.store, source_->children(it->second.owner));
        ++it;
    }
    // Needs the stores to be current, since it walks the rows they produce.
    restoreExpansion();

    // Rows replaced by the update lose their selection: the pin (else the files) selected before
    // is selected again.
    if (selectedIDs() != selectedBefore && !selectedBefore.empty()) {
        // A selected pin outranks files: when both were selected, just the pin is selected again.
        // Section headers are not restored.
        std::optional<SidebarOutlineItemID> pin;
        std::unordered_set<SidebarOutlineItemID> files;
        for (const auto& id : selectedBefore) {
            if (id.isPinnedLocation()) pin = id;
            if (id.isFileNode()) files.insert(id);
        }
        outline_->selection()->unselect_all();
        if (pin) {
            // The second argument clears the rest of the selection, which suits a single pin.
            if (auto row = rowOf(*pin)) outline_->selection()->select_item(*row, true);
        } else {
            // Files are added one by one, with false so that each leaves the earlier ones
            // selected. A file that has no row any more is simply not found.
            for (unsigned row = 0; row < outline_->rowCount(); ++row)
                if (auto item = outline_->itemAt(row); item && files.count(item->id()))
                    outline_->selection()->select_item(row, false);
        }
    }
    restoring_ = false;
    // Runs after the flag is cleared and the selection is back, so the cells are drawn from the
    // final state.
    rebindVisibleRows();
    if (showedBrowseSection_)
        sidebarRootOutlineLog().debug("Root list shows {} rows, {} under the current location", outline_->rowCount(),
                                      source_->children(SidebarRootItem{source_->browseSection()}).size());
}

void SidebarRootOutline::rebindVisibleRows() {
    // Every bound row, not only those on screen: the list keeps rows bound while the sidebar is
    // hidden or they are scrolled away, and shows them again without binding them anew.
    outline_->reconfigureBoundRows();
}

void SidebarRootOutline::restoreExpansion() {
    // The caller may already have set the flag. Putting back the earlier value, not false, keeps
    // reloadRows protected while it restores the selection afterwards.
    const bool wasRestoring = restoring_;
    restoring_ = true;
    // Rows are added below each opened row as it opens, so the walk reaches them too. Only rows
    // that open are asked for their tree row (files, the many, are passed over).
    for (unsigned row = 0; row < outline_->rowCount(); ++row) {
        auto item = outline_->itemAt(row);
        if (!item) continue;
        bool open = false;
        if (item->isSection())
            open = item->section()->isExpanded;
        else if (const auto& node = item->node(); node && node->isFolder())
            open = node->isExpanded;
        else
            continue;
        // A row is touched only when its state differs from what its section or node says.
        auto treeRow = outline_->rowAt(row);
        if (treeRow && open != treeRow->get_expanded()) treeRow->set_expanded(open);
    }
    restoring_ = wasRestoring;
}

// The whole list can be gone through because updateStore leaves the rows that still stand for
// their items in place.
void SidebarRootOutline::reloadBrowseSection() {
    reloadRows();
}

void SidebarRootOutline::refreshVisibleRows() {
    // Tags: every row shown or kept for later takes what it shows afresh.
    auto refresh = [this](const Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>>& store) {
        for (unsigned i = 0; i < store->get_n_items(); ++i) {
            auto item = store->get_item(i);
            // Headers are skipped here and drawn again by rebindVisibleRows below.
            if (!item || item->isSection()) continue;
            // A pin that is no longer listed has no item and keeps what it last showed until a
            // reload removes its row.
            if (auto root = rootItem(*item)) refreshItem(*item, *root);
        }
    };
    for (const auto& [key, entry] : childStores_) refresh(entry.store);
    rebindVisibleRows();
}

// Searches the rows as they stand now, so anything under a closed folder is not found. The number
// holds only until rows are next added or removed.
std::optional<unsigned> SidebarRootOutline::rowOf(const SidebarOutlineItemID& id) const {
    for (unsigned row = 0; row < outline_->rowCount(); ++row)
        if (auto item = outline_->itemAt(row); item && item->id() == id) return row;
    return std::nullopt;
}

// False as well for a null node and for a node without a row, such as one inside a closed folder.
bool SidebarRootOutline::isExpanded(const FileNode::Ptr& node) {
    if (!node) return false;
    auto row = rowOf(SidebarOutlineItemID::fileNode(node->url().standardized()));
    auto treeRow = row ? outline_->rowAt(*row) : nullptr;
    return treeRow && treeRow->get_expanded();
}

// `restoring_` is deliberately left alone: the change counts as the user's, so expansionChanged
// passes it on, and the node's state is recorded and its children are read.
void SidebarRootOutline::setExpanded(const FileNode::Ptr& node, bool expanded) {
    if (!node) return;
    auto row = rowOf(SidebarOutlineItemID::fileNode(node->url().standardized()));
    if (auto treeRow = row ? outline_->rowAt(*row) : nullptr) treeRow->set_expanded(expanded);
}

bool SidebarRootOutline::selectRow(const SidebarOutlineItemID& id) {
    auto row = rowOf(id);
    if (!row) return false;
    // The flag is set to false afterwards, not put back to its earlier value, so this is not to be
    // called in the middle of reloadRows.
    restoring_ = true;
    outline_->selection()->select_item(*row, true);
    restoring_ = false;
    outline_->scrollToRow(*row);
    return true;
}

void SidebarRootOutline::expansionChanged(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
    // Rows opened or closed under `restoring_` stop here; the rest reaches the data source as an
    // action of the user.
    if (restoring_ || !item) return;
    if (auto root = rootItem(*item)) source_->itemExpansionChanged(*root, expanded);
}

// --- Clicks and keys ---

void SidebarRootOutline::handleClick(const Press& press) {
    // The position is that of the press, but the row is looked up at release, so it is the row now
    // lying at that place.
    auto row = outline_->rowAtPoint(press.x, press.y);
    if (!row) return;
    auto item = outline_->itemAt(*row);
    auto root = item ? rootItem(*item) : std::nullopt;
    if (!root) return;
    // The first click of the pair has already gone through performRowAction. Running it again
    // would close a folder that was just opened, so the second one just opens external files and
    // moves the keyboard.
    if (press.presses >= 2) {
        source_->openExternalFile(*root);
        if (opensInWindow(*root)) handKeyboardToDocument();
        return;
    }
    // The modifiers are those held when the button is released.
    const auto state = click_->get_current_event_state();
    SidebarRootDataSource::Click click;
    click.control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    click.shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    // True when the press was on this row's own expander. A press on the expander of row 4 stores
    // 4, and a row 4 found here then gets no further action.
    click.onDisclosure = press.disclosureRow == static_cast<int>(*row);
    source_->performRowAction(*root, click);
}

void SidebarRootOutline::handleReturnKey(SidebarOutlineView&) {
    auto rows = outline_->selectedRows();
    if (rows.empty()) return;
    // With several rows selected, Return acts on the last one alone.
    auto item = outline_->itemAt(rows.back());
    auto root = item ? rootItem(*item) : std::nullopt;
    if (!root) return;
    // A file opened with Return takes the keyboard; a pin or a folder leaves it in the list.
    if (opensInWindow(*root)) handKeyboardToDocument();
    source_->activate(*root);
}

bool SidebarRootOutline::opensInWindow(const SidebarRootItem& item) {
    const auto* node = item.node();
    return node && *node && SidebarFileTreeRules::opensInWindow((*node)->isFolder(), (*node)->openability());
}

void SidebarRootOutline::handKeyboardToDocument() {
    outline_->handKeyboardToNextOpen();
    if (focusDocument) focusDocument();
}

void SidebarRootOutline::handleDeleteKey(SidebarOutlineView&) {
    // Only file rows carry a node: pins and section headers stay.
    fileRows_->trashSelection();
}

std::optional<SidebarMenuTable::Entries> SidebarRootOutline::menuEntries(unsigned row) const {
    // The row number can be out of date by the time a menu is asked for.
    if (row >= outline_->rowCount()) return std::nullopt;
    const auto selected = outline_->selectedRows();
    // A click on one of several selected rows concerns them all, while a click outside the
    // selection concerns just the clicked row.
    if (selected.size() >= 2 && std::find(selected.begin(), selected.end(), row) != selected.end()) {
        std::vector<FileURL> urls;
        for (unsigned each : selected)
            if (auto item = outline_->itemAt(each); item && item->node()) urls.push_back(item->node()->url());
        // Pins and headers carry no node and add no URL. One file and one pin selected thus give a
        // single URL, and the menu is that of the clicked row.
        if (urls.size() > 1) return SidebarMenuTable::multiSelectionMenu(urls);
    }
    auto item = outline_->itemAt(row);
    auto root = item ? rootItem(*item) : std::nullopt;
    if (!root) return std::nullopt;
    if (const auto* pin = root->pin()) return SidebarMenuTable::pinMenu(*pin);
    const auto* node = root->node();
    // Section headers end here without a menu.
    if (!node || !*node) return std::nullopt;
    const auto& url = (*node)->url();
    const auto& store = source_->store();
    const bool canPin = !store || !store->isPinned(url);
    std::optional<FileURL> current;
    if (currentFile) current = currentFile();
    return SidebarMenuTable::nodeMenu(url, (*node)->isFolder(), FileNode::singleChildDirectory(**node) != nullptr,
                                      canPin, current);
}

// Built anew on each call, so callbacks the owner has set or replaced in the meantime are picked
// up. The store and the service are captured by shared pointer and the outline weakly.
SidebarMenuActions SidebarRootOutline::menuActions() {
    std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
    SidebarMenuActions actions;
    // Without a store the two pin actions stay empty.
    if (auto store = source_->store()) {
        actions.unpin = [store](const model::PinnedLocation& pin) { store->unpin(pin); };
        actions.pinFolder = [store](const FileURL& url) {
            store->addPinnedLocations(store->makePinnedLocations({url}));
        };
    }
    if (auto service = source_->fileOperationService()) {
        actions.createNewDocument = [service](const FileURL& folder) { return service->createNewDocument(folder); };
        actions.createNewFolder = [service](const FileURL& folder) { return service->createNewFolder(folder); };
        // The new folder's rename starts at once when its row is already listed; otherwise it
        // keeps its name and its undo group closes.
        actions.renameWhenShown = [weak, service](const FileURL& url) {
            // The outline may be gone or the folder not listed yet. Either way the branch that
            // closes the undo group is taken, so it is not left open.
            auto self = weak.lock();
            auto row = self ? self->rowOf(SidebarOutlineItemID::fileNode(url.standardized())) : std::nullopt;
            if (self && row && self->beginRename)
                self->beginRename(*row);
            else
                service->abandonPendingNewFolderGroup();
        };
    }
    actions.onNewDocumentCreated = onNewDocumentCreated;
    actions.onOpenFile = source_->onOpenFile;
    actions.showInFileManager = [](const FileURL& url) { platform::DesktopLauncher::showItemsInFileManager({url}); };
    actions.pickTagColor = SidebarMenuActions::backgroundTagColorPick(source_->sidebarController(), source_->store());
    actions.openWithDefaultApp = source_->openWithDefaultApp;
    actions.open = openElsewhere;
    actions.rowForURL = [weak](const FileURL& url) -> std::optional<unsigned> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        const auto id = url.standardized();
        // Pins are searched before files, so a folder that is both pinned and in the tree gives
        // the row of its pin.
        for (const auto& pin : self->source_->pinnedLocations())
            if (SidebarRootDataSource::pinFolder(pin) == id)
                return self->rowOf(SidebarOutlineItemID::pinnedLocation(pin.id));
        return self->rowOf(SidebarOutlineItemID::fileNode(id));
    };
    actions.beginRename = beginRename;
    actions.copyFiles = [](const std::vector<FileURL>& urls) {
        if (GdkDisplay* display = gdk_display_get_default())
            platform::gtk::copyFilesToClipboard(gdk_display_get_clipboard(display), urls);
    };
    actions.copyText = [](const std::string& text) { detail::EditorHostApplication::copyToClipboard(text); };
    actions.trashItems = [weak](const std::vector<FileURL>& urls) {
        if (auto self = weak.lock()) self->fileRows_->trashItems(urls);
    };
    return actions;
}

void SidebarRootOutline::performMenuEntry(const SidebarMenuEntry& entry) {
    const auto actions = menuActions();
    // A batch carries its URLs itself and no payload, so it is handled before the payload is asked
    // for and is not held against the current rows.
    if (entry.type == SidebarMenuEntry::Type::batchTrash) {
        actions.performBatchTrash(entry.urls);
        return;
    }
    if (!entry.payload) return;
    // The menu may have stayed open while the rows changed: a pin that was unpinned, renamed or
    // moved, or a file that left the tree, is not acted on.
    const auto url = entry.payload->url.standardized();
    // An entry for a pin is matched by the pin's identifier. An entry for a file or folder counts
    // as listed when the folder is pinned, or when the tree's index, asked below, knows its URL.
    bool listed = false;
    for (const auto& pin : source_->pinnedLocations())
        if (entry.payload->pin ? pin.id == entry.payload->pin->id : SidebarRootDataSource::pinFolder(pin) == url)
            listed = true;
    const auto& controller = source_->sidebarController();
    if (!listed && !entry.payload->pin && controller && controller->tree().urlNodeIndex.count(url)) listed = true;
    if (!listed) {
        sidebarRootOutlineLog().info("Menu item skipped: {} is gone",
                                     platform::priv(entry.payload->url.lastPathComponent()));
        return;
    }
    actions.perform(*entry.payload);
}

std::optional<SidebarContextMenu> SidebarRootOutline::contextMenu(SidebarOutlineView&, unsigned row) {
    auto entries = menuEntries(row);
    // Without entries no menu is made, as for section headers.
    if (!entries) return std::nullopt;
    std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
    return makeSidebarContextMenu(
        *entries,
        [weak](const SidebarMenuEntry& entry) {
            if (auto self = weak.lock()) self->performMenuEntry(entry);
        },
        menuActions().pickTagColor);
}

void SidebarRootOutline::configureSectionCell(const SidebarOutlineItem& item, SidebarSectionHeaderCell& cell) {
    const auto& section = item.section();
    // "+" (pin a folder) on the pinned locations' header; "Up one level" on the current
    // location's.
    cell.configureAddPin();
    // Set to true or false on every bind, because GTK reuses cells and this one may have served
    // the other header before.
    cell.button().set_visible(section && section == source_->pinnedLocationsSection());
    if (section && section == source_->browseSection()) {
        // The button holds the data source weakly, so a cell that outlives it does nothing when
        // clicked.
        std::weak_ptr<SidebarRootDataSource> weak = source_;
        cell.configureBrowseUp([weak] {
            auto source = weak.lock();
            if (source && source->onBrowseUp) source->onBrowseUp();
        });
    }
    // Applied at binding because sidebarHoverChanged reaches only rows that are bound at that
    // moment.
    cell.setSidebarHovered(source_->sidebarHoverProvider && source_->sidebarHoverProvider());
}

void SidebarRootOutline::sidebarHoverChanged() {
    const bool hovered = source_->sidebarHoverProvider && source_->sidebarHoverProvider();
    for (const auto& id : {SidebarOutlineItemID::pinnedLocationsSection(), SidebarOutlineItemID::browseSection()}) {
        auto row = rowOf(id);
        // An unbound header is skipped and gets the current state from configureSectionCell when
        // it is bound.
        if (auto* bound = row ? outline_->boundRow(*row) : nullptr) bound->sectionCell().setSidebarHovered(hovered);
    }
}

void SidebarRootOutline::toggleExpansion(SidebarOutlineItem& item) {
    // Folders and pins are not toggled here.
    if (!item.isSection()) return;
    auto row = rowOf(item.id());
    auto treeRow = row ? outline_->rowAt(*row) : nullptr;
    if (!treeRow) return;
    // Worked out before the row is moved, and used again below as the state to record.
    const bool open = !treeRow->get_expanded();
    // With the flag set, expansionChanged stays silent and the change is reported once by the
    // direct call below. Without it the section's state would be recorded twice.
    restoring_ = true;
    treeRow->set_expanded(open);
    restoring_ = false;
    source_->itemExpansionChanged(SidebarRootItem{item.section()}, open);
}

void SidebarRootOutline::requestAddPin() {
    source_->requestAddPin();
}

// --- Dragging and dropping ---

Glib::RefPtr<Gdk::ContentProvider> SidebarRootOutline::dragContent(unsigned row) {
    auto item = outline_->itemAt(row);
    auto root = item ? rootItem(*item) : std::nullopt;
    // Headers cannot be dragged, and neither can a pin row whose pin is gone.
    if (!root || root->section()) return {};
    GdkContentProvider* content = nullptr;
    std::optional<std::string> payload;
    if (const auto* pin = root->pin()) {
        payload = source_->pinRowPayload(*pin);
        // No position means the pin is not in the list, so there would be nothing to move.
        if (!payload) return {};
        const auto url = SidebarRootDataSource::pinFolder(*pin);
        // The same pin in three forms: its position under the sidebar's own type, and a URI list
        // and the plain path for other programs.
        GdkContentProvider* parts[] = {
            textProvider(pinRowMimeType, *payload),
            textProvider("text/uri-list", fileURI(url) + "\r\n"),
            textProvider("text/plain;charset=utf-8", url.path()),
        };
        // The union takes over the references to its parts, so they are not released here.
        content = gdk_content_provider_new_union(parts, G_N_ELEMENTS(parts));
    } else {
        // File rows carry what the folder outline's rows carry: the selected rows when the row
        // is among them. The name being edited is the field's to drag.
        if (fileRows_->renamingURL) return {};
        auto urls = fileRows_->draggedURLs(row);
        if (urls.empty()) return {};
        content = SidebarDragContent::makeProvider(urls);
    }
    // Stored just to be compared in isOwnDragContent and never followed as a pointer.
    g_object_set_data(G_OBJECT(content), ownerKey, this);
    // The provider gets its own copy of the text, and g_free releases it together with the
    // provider.
    if (payload) g_object_set_data_full(G_OBJECT(content), pinRowKey, g_strdup(payload->c_str()), g_free);
    // wrap takes over the reference made above, so none is left to release.
    return Glib::wrap(content);
}

bool SidebarRootOutline::isOwnDragContent(GdkContentProvider* content) const {
    return content && g_object_get_data(G_OBJECT(content), ownerKey) == this;
}

RootDragInfo SidebarRootOutline::dragInfo(const Glib::ValueBase& value) const {
    RootDragInfo info;
    // The C function takes a pointer that is not const, and this method is const; hence the cast.
    GdkDrop* drop = gtk_drop_target_get_current_drop(const_cast<GtkDropTarget*>(dropTarget_->gobj()));
    // What the folder outline reads of a drop: the sidebar's own rows, else the file list; a
    // pinned location's row carries no files to drop.
    const auto content = SidebarDragContent::read(value.gobj(), drop);
    if (drop) {
        // Null when the drag comes from another program. The provider is then null too, and the
        // drag does not count as this outline's own.
        GdkDrag* drag = gdk_drop_get_drag(drop);
        GdkContentProvider* provider = drag ? gdk_drag_get_content(drag) : nullptr;
        info.fromThisOutline = isOwnDragContent(provider);
        if (info.fromThisOutline) {
            if (auto* text = static_cast<const char*>(g_object_get_data(G_OBJECT(provider), pinRowKey)))
                info.pinRowPayload = std::string(text);
        }
        // What the source allows, handed on so that the decision can keep to it.
        const auto actions = gdk_drop_get_actions(drop);
        info.sourceMask.copy = (actions & GDK_ACTION_COPY) != 0;
        info.sourceMask.move = (actions & GDK_ACTION_MOVE) != 0;
    }
    // A pin row of another window: nothing to drop here.
    if (!info.pinRowPayload && content.carriesPinnedLocationRow) info.pinRowPayload = std::string();
    // Files are read only when no pin is being dragged, so `urls` stays empty whenever a pin
    // payload is present.
    if (!info.pinRowPayload) info.urls = SidebarFileTreeRules::droppedURLs(content);
    return info;
}

const RootDragInfo& SidebarRootOutline::currentDrag(const Glib::ValueBase& value) {
    GdkDrop* drop = gtk_drop_target_get_current_drop(dropTarget_->gobj());
    // Read once per drag: its files, and the file systems they lie on, stay as they are while
    // the pointer moves.
    if (!dragOver_ || !drop || dragOver_->drop != drop) {
        auto info = dragInfo(value);
        prepareRootDrag(info);
        dragOver_ = DragOver{drop, std::move(info)};
    }
    // The reference is good until the next drag replaces the entry or dragLeft clears it.
    return dragOver_->info;
}

SidebarRootOutline::Over SidebarRootOutline::overAt(double x, double y, const RootDragInfo& info) {
    Over over;
    std::optional<SidebarRootItem> item;
    bool lowerHalf = false;
    // Below the last row there is no row and no item, and dropTargetAt then gives its default
    // target.
    over.row = outline_->rowAtPoint(x, y);
    if (over.row) {
        over.item = outline_->itemAt(*over.row);
        if (over.item) item = rootItem(*over.item);
        if (auto* widget = outline_->boundRow(*over.row)) {
            graphene_rect_t bounds{};
            // The bounds are taken relative to the list, as the pointer's position is. A row at 40
            // with a height of 24 has its middle at 52, so y = 52 is already the lower half and 51
            // still the upper.
            if (gtk_widget_compute_bounds(GTK_WIDGET(widget->gobj()), GTK_WIDGET(outline_->listView().gobj()), &bounds))
                lowerHalf = y >= bounds.origin.y + bounds.size.height / 2;
        }
    }
    // Only a pin dragged from this same outline counts as one to be placed between pins, since its
    // position refers to this list.
    over.target = source_->dropTargetAt(item, lowerHalf, info.fromThisOutline && info.pinRowPayload.has_value());
    return over;
}

// The item returned is not owned by the caller. It belongs to the list and is to be used at once.
const SidebarOutlineItem* SidebarRootOutline::dropHighlight(const Over& over, const RootDropDecision& decision) const {
    if (!decision.accepted()) return nullptr;
    switch (over.target.kind) {
    case RootDropTarget::Kind::fileRow: {
        // The folder row that takes the drop: a folder's own, a file's parent (or the
        // "Current Location" header above the files of the current location).
        const auto& node = over.item ? over.item->node() : nullptr;
        // A folder row takes the drop itself, so it is the one marked.
        if (!node || node->isFolder()) return over.item.get();
        auto treeRow = over.row ? outline_->rowAt(*over.row) : nullptr;
        auto parent = treeRow ? treeRow->get_parent() : nullptr;
        auto parentItem = parent ? std::dynamic_pointer_cast<SidebarOutlineItem>(parent->get_item()) : nullptr;
        // Null when the row has no parent, and then nothing is marked.
        return parentItem.get();
    }
    case RootDropTarget::Kind::pinRow:
    case RootDropTarget::Kind::browseSection: return over.item.get();
    case RootDropTarget::Kind::pinnedLocationsSection:
    case RootDropTarget::Kind::topLevel:
        // Pinning marks the "Pinned Locations" header; a pin moved between pins marks no row.
        if (decision.action != RootDropDecision::Action::pinOrOpen) return nullptr;
        // The header is looked up because the pointer may be elsewhere, for instance in the empty
        // space below the rows.
        if (auto row = rowOf(SidebarOutlineItemID::pinnedLocationsSection())) return outline_->itemAt(*row).get();
        return nullptr;
    }
    return nullptr;
}

void SidebarRootOutline::springLoad(const Over& over, const RootDragInfo& info) {
    // Files resting on a closed folder of the current location open it after the wait, as in
    // the folder outline.
    const auto& node = over.item ? over.item->node() : nullptr;
    // Pins and headers have no node, and a dragged pin has nothing to put into a folder, so a wait
    // already begun is dropped.
    if (!node || info.pinRowPayload || info.urls.empty()) {
        fileRows_->cancelSpringLoading();
        return;
    }
    auto treeRow = over.row ? outline_->rowAt(*over.row) : nullptr;
    std::weak_ptr<SidebarRootOutline> weak = weak_from_this();
    fileRows_->springLoad.update(
        SidebarSpringLoad::Row{node->url(), node->isFolder(), treeRow && treeRow->get_expanded()},
        [weak](const FileURL& url) {
            // The wait may end after the outline is gone or the rows have changed. The folder is
            // therefore found again by URL and not by the row number of the time the wait began.
            auto self = weak.lock();
            if (!self) return;
            // Still a closed folder of the list after the wait: opened
            // as the user would, so its files load.
            auto row = self->rowOf(SidebarOutlineItemID::fileNode(url.standardized()));
            auto item = row ? self->outline_->itemAt(*row) : nullptr;
            auto treeRow = row ? self->outline_->rowAt(*row) : nullptr;
            if (item && item->node() && item->node()->isFolder() && treeRow && !treeRow->get_expanded())
                treeRow->set_expanded(true);
        });
}

Gdk::DragAction SidebarRootOutline::dragMotion(const Glib::ValueBase& value, double x, double y) {
    GdkDrop* drop = gtk_drop_target_get_current_drop(dropTarget_->gobj());
    GdkDrag* drag = drop ? gdk_drop_get_drag(drop) : nullptr;
    // A pin of this outline is known by the marks on its drag content, so it can be judged at once
    // without waiting for the value to be read.
    const bool ownPin = drag && isOwnDragContent(gdk_drag_get_content(drag)) &&
                        g_object_get_data(G_OBJECT(gdk_drag_get_content(drag)), pinRowKey);
    // Files still being read: a copy is the likely answer; the drop decides for real.
    if (!ownPin && !G_IS_VALUE(value.gobj())) {
        // No row is marked while it is unknown what is being dragged.
        outline_->setDropTargetItem(nullptr);
        return Gdk::DragAction::COPY;
    }
    // The drag's contents come from the cache, while the place and the decision are worked out
    // again at every move.
    const auto& info = currentDrag(value);
    const auto over = overAt(x, y, info);
    const auto decision = source_->validateDrop(over.target, info);
    springLoad(over, info);
    outline_->setDropTargetItem(dropHighlight(over, decision));
    // What the pointer shows is a field of its own in the decision, separate from the action that
    // acceptDrop carries out.
    switch (decision.shown) {
    case RootDropDecision::Shown::move: return Gdk::DragAction::MOVE;
    case RootDropDecision::Shown::copy: return Gdk::DragAction::COPY;
    case RootDropDecision::Shown::none: break;
    }
    // An empty action tells GTK that nothing can be dropped at this place.
    return Gdk::DragAction(0);
}

// Clearing the cached drag matters as much as the marks: a later drag must not be judged by the
// files of this one.
void SidebarRootOutline::dragLeft() {
    fileRows_->cancelSpringLoading();
    outline_->setDropTargetItem(nullptr);
    dragOver_.reset();
}

bool SidebarRootOutline::drop(const Glib::ValueBase& value, double x, double y) {
    // Ends the wait on a folder and removes the mark first, so neither outlasts the drop, whether
    // it is accepted or refused.
    dragLeft();
    // Decided afresh: what lies where now.
    const auto info = dragInfo(value);
    const auto over = overAt(x, y, info);
    // acceptDrop validates the target itself, so an earlier answer from dragMotion does not bind
    // it.
    const bool accepted = source_->acceptDrop(over.target, info);
    if (!accepted) sidebarRootOutlineLog().info("Drop refused over the root list");
    return accepted;
}

} // namespace penvarro::sidebar
