#include "platform/checktree/CheckTree.h"

#include "platform/core/Guard.h"

namespace platform {

namespace {
// Beyond this many expansion changes at once, one relayout is cheaper than one per node.
constexpr int kRelayoutThreshold = 8;
}

CheckTree::CheckTree(QWidget *parent) : QTreeView(parent), m_nodes(new CheckTreeNodes(this))
{
    setModel(m_nodes);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(m_nodes, &CheckTreeNodes::checkStateChanged, this, &CheckTree::checkStateChanged);
    // Gathered changes arrive together: lay out once instead of per node.
    Connect(m_nodes, &CheckTreeNodes::updateFlushing, this, [this] { scheduleDelayedItemsLayout(); });
    Connect(m_nodes, &CheckTreeNodes::expansionChanged, this, &CheckTree::applyExpansion);
    // Runs after the view's own reset, which forgets every expanded index.
    Connect(m_nodes, &QAbstractItemModel::modelReset, this, &CheckTree::applyAllExpansion);
    // The user opens and closes nodes in the view; the nodes follow.
    Connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (CheckTreeNode *node = m_nodes->nodeAt(index))
            node->setExpanded(true);
    });
    Connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (CheckTreeNode *node = m_nodes->nodeAt(index))
            node->setExpanded(false);
    });
}

CheckTree::~CheckTree() = default;

CheckTreeNode *CheckTree::selected() const
{
    return m_nodes->nodeAt(currentIndex());
}

void CheckTree::setSelected(CheckTreeNode *node)
{
    if (!node || node->owner() != m_nodes) {
        setCurrentIndex(QModelIndex());
        clearSelection();
        return;
    }
    m_nodes->beginUpdate();
    for (CheckTreeNode *p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    m_nodes->endUpdate();
    const QModelIndex index = m_nodes->indexOf(node);
    setCurrentIndex(index);
    scrollTo(index);
}

void CheckTree::applyExpansion(const QList<CheckTreeNode *> &nodes)
{
    if (nodes.size() > kRelayoutThreshold)
        scheduleDelayedItemsLayout();
    for (CheckTreeNode *node : nodes)
        setExpanded(m_nodes->indexOf(node), node->isExpanded());
}

void CheckTree::applyAllExpansion()
{
    scheduleDelayedItemsLayout();
    for (int i = 0, n = m_nodes->count(); i < n; ++i) {
        CheckTreeNode *node = m_nodes->item(i);
        if (node->isExpanded())
            setExpanded(m_nodes->indexOf(node), true);
    }
}

} // namespace platform
