/*
 * Keeps an outline filled from a controller's tree and passes the user's expansions back to it. An
 * observation loop calls reload(), which drops the cached stores, hands the outline a new
 * top-level list and a callback for children, then reopens the folders whose nodes are marked
 * expanded. In the other direction, expansionChanged() records the state on the node and starts
 * loading its children. The restoring_ flag separates the two directions, so that reopening rows
 * is not taken for user input.
 */
#include "sidebar/SidebarFolderOutlineOwner.h"

#include "filetree/SidebarController.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "sidebar/SidebarOutlineView.h"

namespace penvarro::sidebar {

using model::FileNode;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

} // namespace

std::shared_ptr<SidebarFolderOutlineOwner> SidebarFolderOutlineOwner::create(
    SidebarOutlineView& outline, std::shared_ptr<filetree::SidebarController> controller) {
    std::shared_ptr<SidebarFolderOutlineOwner> owner(new SidebarFolderOutlineOwner(outline, std::move(controller)));
    // install() calls weak_from_this(), which yields an empty pointer until a shared_ptr owns the
    // object, so this cannot move into the constructor. It ends with a reload, so the outline is
    // filled when create() returns.
    owner->install();
    return owner;
}

SidebarFolderOutlineOwner::SidebarFolderOutlineOwner(SidebarOutlineView& outline,
                                                     std::shared_ptr<filetree::SidebarController> controller)
    : outline_(outline), controller_(controller) {}

SidebarFolderOutlineOwner::~SidebarFolderOutlineOwner() {
    if (loop_) loop_->setIsActive(false);
}

void SidebarFolderOutlineOwner::install() {
    // The callbacks stored in the outline and the loop hold the owner weakly. A strong capture in
    // the loop would form a cycle through loop_ and keep the destructor from running.
    std::weak_ptr<SidebarFolderOutlineOwner> weak = weak_from_this();
    outline_.interactionHandler = weak;
    outline_.onExpansionChanged = [weak](const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
        if (auto self = weak.lock()) self->expansionChanged(item, expanded);
    };
    loop_ = platform::ObservationLoop::make(
        [weak] {
            auto self = weak.lock();
            auto controller = self ? self->controller_.lock() : nullptr;
            if (!controller) return;
            (void)controller->tree().outlineContentRevision();
            (void)controller->tree().treeVersion();
            (void)controller->fileTreeRoot();
        },
        [weak] {
            if (auto self = weak.lock()) self->reload();
        });
    reload();
}

// The title alone comes from the compact chain name; the id, icon path and url are those of the
// node itself, even where a row stands for several folders.
SidebarItemCellConfiguration SidebarFolderOutlineOwner::configurationFor(const FileNode& node) {
    SidebarItemCellConfiguration configuration;
    configuration.id = model::SidebarOutlineItemID::fileNode(node.url());
    configuration.title = FileNode::compactChainName(node);
    configuration.icon = SidebarItemCellConfiguration::Icon{node.url().path(), node.isFolder()};
    configuration.url = node.url();
    configuration.fileTags = node.fileTags;
    configuration.openability = node.openability();
    return configuration;
}

Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> SidebarFolderOutlineOwner::storeFor(
    const std::vector<FileNode::Ptr>& nodes) {
    auto store = Gio::ListStore<SidebarOutlineItem>::create();
    std::vector<Glib::RefPtr<SidebarOutlineItem>> items;
    items.reserve(nodes.size());
    for (const auto& node : nodes)
        if (node) items.push_back(SidebarOutlineItem::create(configurationFor(*node), node));
    // One splice announces the whole batch as a single change, where appending would announce a
    // change per row. Null nodes were left out above, so the store can be shorter than `nodes`.
    store->splice(0, 0, items);
    return store;
}

void SidebarFolderOutlineOwner::reload() {
    ++reloadCount_;
    // The stores are keyed by raw node pointers and hold the old rows, so they must go before the
    // outline asks for children of the new tree.
    childStores_.clear();
    auto controller = controller_.lock();
    // A controller that is gone leaves a null root, which empties the outline instead of keeping
    // stale rows.
    rows_.fileTreeRoot = controller ? controller->tree().peekFileTreeRoot() : nullptr;
    // No root: an empty list.
    auto top = storeFor(rows_.fileTreeRoot ? rows_.children() : std::vector<FileNode::Ptr>{});
    std::weak_ptr<SidebarFolderOutlineOwner> weak = weak_from_this();
    outline_.setContent(top, [weak](const Glib::RefPtr<SidebarOutlineItem>& item) -> Glib::RefPtr<Gio::ListModel> {
        auto self = weak.lock();
        return self ? self->childrenOf(item) : nullptr;
    });
    restoreExpansion();
    if (rows_.fileTreeRoot)
        logger().debug("Outline shows {} rows at the top of {}", top->get_n_items(),
                       platform::priv(rows_.fileTreeRoot->url().lastPathComponent()));
}

Glib::RefPtr<Gio::ListModel> SidebarFolderOutlineOwner::childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item) {
    const auto& node = item ? item->node() : nullptr;
    // A file gets a null model, not an empty one, which keeps it distinct from a folder that has
    // no rows yet.
    if (!node || !node->isFolder()) return {};
    auto& store = childStores_[node.get()];
    // A folder not read yet answers an empty list; expanding it loads it, and the reload
    // that follows shows its rows.
    if (!store) store = storeFor(rows_.children(node));
    return store;
}

void SidebarFolderOutlineOwner::expansionChanged(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
    if (restoring_) return;
    const auto& node = item ? item->node() : nullptr;
    auto controller = controller_.lock();
    if (!node || !node->isFolder() || !controller) return;
    node->isExpanded = expanded;
    controller->setDirectoryExpanded();
    // Collapsing only records the state. Expanding also starts a load, whose task holds the
    // controller and node strongly, as the row may be replaced meanwhile.
    if (!expanded) return;
    platform::detach([controller, node]() -> platform::Task<void> { co_await controller->loadChildren(node); });
}

void SidebarFolderOutlineOwner::restoreExpansion() {
    restoring_ = true;
    // Rows are added below each opened folder as it opens, so the walk reaches them too.
    for (unsigned row = 0; row < outline_.rowCount(); ++row) {
        auto item = outline_.itemAt(row);
        if (!item || !item->node() || !item->node()->isFolder() || !item->node()->isExpanded) continue;
        if (auto treeRow = outline_.rowAt(row)) treeRow->set_expanded(true);
    }
    restoring_ = false;
}

} // namespace penvarro::sidebar
