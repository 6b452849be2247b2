/*
 * Holds a tree of checkable, expandable nodes under a hidden root and serves it to Qt views as a
 * one-column item model. Node setters store the new value and, where a view is affected, report to
 * the owning collection, which signals at once or, between beginUpdate and endUpdate, gathers the
 * change. The outermost endUpdate sends what was gathered as row ranges per parent and one
 * expansion list. If nodes were added, cleared or assigned meanwhile, a single model reset
 * replaces both. A flat list in display order, rebuilt on demand, serves the absolute indexes.
 */
#include "platform/checktree/CheckTreeNodes.h"

#include <utility>

namespace platform {

// ---- CheckTreeNode ----

CheckTreeNode::CheckTreeNode(CheckTreeNodes *owner, CheckTreeNode *parent, int row)
    : m_owner(owner), m_parent(parent), m_row(row)
{
}

CheckTreeNode::~CheckTreeNode() = default;

void CheckTreeNode::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    m_owner->nodeDataChanged(this, {Qt::DisplayRole, Qt::ToolTipRole});
}

void CheckTreeNode::setKind(const QString &kind)
{
    // No signal here or in setData below: data() exposes neither value under a role, so views have
    // nothing to repaint.
    m_kind = kind;
}

void CheckTreeNode::setData(const QVariant &data)
{
    m_data = data;
}

void CheckTreeNode::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    m_owner->nodeDataChanged(this, {Qt::CheckStateRole});
    // Sent at once even inside beginUpdate, unlike the dataChanged above it, which is gathered
    // there. Listeners already read the new state. Parents and children keep their own state.
    Q_EMIT m_owner->checkStateChanged(this);
}

void CheckTreeNode::setCheckBoxType(CheckBoxType type)
{
    if (m_checkBoxType == type)
        return;
    m_checkBoxType = type;
    m_owner->nodeDataChanged(this, {Qt::CheckStateRole});
}

void CheckTreeNode::setExpanded(bool expanded)
{
    // A childless node can't be expanded, so children must be added before the state is set.
    if (m_children.empty())
        expanded = false;
    // Also ends the round trip with CheckTree: the view's expanded signal calls back here with the
    // value the node already has.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_owner->nodeExpansionChanged(this);
}

void CheckTreeNode::expand(bool recursive)
{
    if (!recursive) {
        setExpanded(true);
        return;
    }
    // Outside an update each node that changes emits its own expansionChanged; wrap the call in
    // beginUpdate and endUpdate to get one list.
    std::vector<CheckTreeNode *> stack{this};
    while (!stack.empty()) {
        CheckTreeNode *node = stack.back();
        stack.pop_back();
        node->setExpanded(true);
        for (const auto &child : node->m_children)
            if (child->hasChildren())
                stack.push_back(child.get());
    }
}

void CheckTreeNode::collapse(bool recursive)
{
    if (!recursive) {
        setExpanded(false);
        return;
    }
    // Descends through collapsed nodes too, so reopening this node later shows one level and not
    // the old expansion below it.
    std::vector<CheckTreeNode *> stack{this};
    while (!stack.empty()) {
        CheckTreeNode *node = stack.back();
        stack.pop_back();
        node->setExpanded(false);
        for (const auto &child : node->m_children)
            if (child->hasChildren())
                stack.push_back(child.get());
    }
}

CheckTreeNode *CheckTreeNode::parent() const
{
    // The hidden root is never handed out: top-level nodes report a null parent, which makes their
    // level 0.
    return m_parent == m_owner->m_root.get() ? nullptr : m_parent;
}

int CheckTreeNode::absoluteIndex() const
{
    m_owner->ensureFlat();
    return m_absoluteIndex;
}

int CheckTreeNode::level() const
{
    int level = 0;
    for (const CheckTreeNode *p = parent(); p; p = p->parent())
        ++level;
    return level;
}

// ---- CheckTreeNodes ----

CheckTreeNodes::CheckTreeNodes(QObject *parent)
    : QAbstractItemModel(parent), m_root(new CheckTreeNode(this, nullptr, 0))
{
}

CheckTreeNodes::~CheckTreeNodes() = default;

CheckTreeNode *CheckTreeNodes::item(int absoluteIndex) const
{
    // m_count is kept current even while the flat list is stale, so a bad index is refused without
    // a rebuild.
    if (absoluteIndex < 0 || absoluteIndex >= m_count)
        return nullptr;
    ensureFlat();
    return m_flat[std::size_t(absoluteIndex)];
}

int CheckTreeNodes::topLevelCount() const
{
    return m_root->childCount();
}

CheckTreeNode *CheckTreeNodes::topLevel(int i) const
{
    return i >= 0 && i < m_root->childCount() ? m_root->child(i) : nullptr;
}

// True when node and its ancestors are each the last child of their parent, so that nothing
// follows its subtree in display order. The root passes without a check.
bool CheckTreeNodes::onRightmostPath(const CheckTreeNode *node) const
{
    for (; node != m_root.get(); node = node->m_parent)
        if (node->m_row != node->m_parent->childCount() - 1)
            return false;
    return true;
}

CheckTreeNode *CheckTreeNodes::add(CheckTreeNode *parent, const QString &caption, const QString &kind)
{
    CheckTreeNode *p = parent ? parent : m_root.get();
    // parent must belong to this collection. The returned node stays owned by the tree and dies
    // with clear() or assign().
    Q_ASSERT(p->m_owner == this);
    const int row = p->childCount();
    // A child appended below the rightmost path also comes last in display order.
    const bool appendsFlat = !m_flatDirty && onRightmostPath(p);

    if (isUpdating())
        beginStructureChange();
    else
        beginInsertRows(indexOf(p), row, row);
    auto node = std::unique_ptr<CheckTreeNode>(new CheckTreeNode(this, p, row));
    node->m_caption = caption;
    node->m_kind = kind;
    CheckTreeNode *added = node.get();
    p->m_children.push_back(std::move(node));
    ++m_count;
    // With top-level nodes A and B, a child added to B goes at the end of the list. One added to A
    // would shift B, so the list is marked stale instead.
    if (appendsFlat) {
        added->m_absoluteIndex = int(m_flat.size());
        m_flat.push_back(added);
    } else {
        m_flatDirty = true;
    }
    if (!isUpdating())
        endInsertRows();
    return added;
}

void CheckTreeNodes::clear()
{
    // The reset must begin before the nodes go: it lets views drop their indexes and forgets
    // gathered pointers to nodes about to be destroyed.
    if (isUpdating())
        beginStructureChange();
    else
        beginResetModel();
    m_root->m_children.clear();
    m_count = 0;
    m_flat.clear();
    m_flatDirty = false;
    if (!isUpdating())
        endResetModel();
}

void CheckTreeNodes::assign(const CheckTreeNodes &other)
{
    if (&other == this)
        return;
    if (isUpdating())
        beginStructureChange();
    else
        beginResetModel();

    m_root->m_children.clear();
    // Pairs of a source node and its copy whose children are still to be copied. The copies are
    // heap objects, so their addresses hold when the owning pointers move into the vector. States
    // are copied directly, without checkStateChanged.
    std::vector<std::pair<const CheckTreeNode *, CheckTreeNode *>> stack{{other.m_root.get(), m_root.get()}};
    while (!stack.empty()) {
        auto [source, target] = stack.back();
        stack.pop_back();
        target->m_children.reserve(source->m_children.size());
        for (const auto &sourceChild : source->m_children) {
            auto copy = std::unique_ptr<CheckTreeNode>(new CheckTreeNode(this, target, sourceChild->m_row));
            copy->m_caption = sourceChild->m_caption;
            copy->m_kind = sourceChild->m_kind;
            copy->m_data = sourceChild->m_data;
            copy->m_checked = sourceChild->m_checked;
            copy->m_expanded = sourceChild->m_expanded;
            copy->m_checkBoxType = sourceChild->m_checkBoxType;
            if (sourceChild->hasChildren())
                stack.emplace_back(sourceChild.get(), copy.get());
            target->m_children.push_back(std::move(copy));
        }
    }
    m_count = other.m_count;
    m_flat.clear();
    m_flatDirty = true;

    if (!isUpdating())
        endResetModel();
}

void CheckTreeNodes::beginUpdate()
{
    ++m_updateCount;
}

void CheckTreeNodes::endUpdate()
{
    Q_ASSERT(m_updateCount > 0);
    // Nested updates flush at the outermost call. An unmatched call leaves the count at 0 where
    // assertions are off.
    if (m_updateCount <= 0 || --m_updateCount > 0)
        return;

    if (m_resetting) {
        // Cleared before the reset is announced, because changes made by its listeners must be
        // reported again and not swallowed as part of it.
        m_resetting = false;
        endResetModel();
        return;
    }
    if (m_dirtyParents.empty() && m_pendingExpansion.isEmpty())
        return;

    Q_EMIT updateFlushing();
    // Listeners may change nodes again; take what was gathered first.
    std::vector<CheckTreeNode *> parents;
    parents.swap(m_dirtyParents);
    QList<CheckTreeNode *> expansion;
    expansion.swap(m_pendingExpansion);
    for (CheckTreeNode *p : parents) {
        const int first = p->m_dirtyFirst, last = p->m_dirtyLast;
        // Marks the parent as unlisted before the signal goes out, so that a listener's own update
        // can gather it afresh.
        p->m_dirtyFirst = p->m_dirtyLast = -1;
        const QModelIndex parentIndex = indexOf(p);
        // Without roles, Qt takes all of them as changed, which suits a range that mixes captions
        // and check states.
        Q_EMIT dataChanged(index(first, 0, parentIndex), index(last, 0, parentIndex));
    }
    if (!expansion.isEmpty())
        Q_EMIT expansionChanged(expansion);
}

// Turns the running update into one model reset, at its first structural change; later ones find
// it already begun. Call it before touching the tree.
void CheckTreeNodes::beginStructureChange()
{
    if (m_resetting)
        return;
    beginResetModel();
    m_resetting = true;
    dropGathered(); // the reset covers them, and gathered nodes may be about to go
}

void CheckTreeNodes::dropGathered()
{
    // Parents that survive must get -1 back, or nodeDataChanged would take them for listed and
    // their later changes would not be sent.
    for (CheckTreeNode *p : m_dirtyParents)
        p->m_dirtyFirst = p->m_dirtyLast = -1;
    m_dirtyParents.clear();
    m_pendingExpansion.clear();
}

void CheckTreeNodes::nodeDataChanged(CheckTreeNode *node, const QList<int> &roles)
{
    if (m_resetting)
        return;
    if (!isUpdating()) {
        const QModelIndex i = indexOf(node);
        Q_EMIT dataChanged(i, i, roles);
        return;
    }
    CheckTreeNode *p = node->m_parent;
    // A first row of -1 means the parent isn't listed yet, so each is listed once. Changes in rows
    // 5, 2 and 9 grow into the range 2 to 9, untouched rows included.
    if (p->m_dirtyFirst < 0) {
        m_dirtyParents.push_back(p);
        p->m_dirtyFirst = p->m_dirtyLast = node->m_row;
    } else {
        p->m_dirtyFirst = std::min(p->m_dirtyFirst, node->m_row);
        p->m_dirtyLast = std::max(p->m_dirtyLast, node->m_row);
    }
}

void CheckTreeNodes::nodeExpansionChanged(CheckTreeNode *node)
{
    if (m_resetting)
        return;
    // A node toggled twice is listed twice; that does no harm in CheckTree, which reads the node's
    // final state.
    if (isUpdating())
        m_pendingExpansion.append(node);
    else
        Q_EMIT expansionChanged({node});
}

void CheckTreeNodes::ensureFlat() const
{
    if (!m_flatDirty)
        return;
    m_flat.clear();
    m_flat.reserve(std::size_t(m_count));
    std::vector<const CheckTreeNode *> stack;
    // Children are pushed last to first so that the first is popped first. For A with children A1
    // and A2, followed by B, the indexes become A 0, A1 1, A2 2, B 3.
    for (auto it = m_root->m_children.rbegin(); it != m_root->m_children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const CheckTreeNode *node = stack.back();
        stack.pop_back();
        node->m_absoluteIndex = int(m_flat.size());
        m_flat.push_back(const_cast<CheckTreeNode *>(node));
        for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    m_flatDirty = false;
}

QModelIndex CheckTreeNodes::indexOf(const CheckTreeNode *node) const
{
    // The root maps to the invalid index, which is Qt's parent of top-level rows; add() and
    // parent() rely on this.
    if (!node || node == m_root.get() || node->m_owner != this)
        return {};
    // The index carries the node's address, which nodeAt reads back, so an index must not be used
    // after its node is gone.
    return createIndex(node->m_row, 0, const_cast<CheckTreeNode *>(node));
}

CheckTreeNode *CheckTreeNodes::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CheckTreeNode *>(index.internalPointer());
}

QModelIndex CheckTreeNodes::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    const CheckTreeNode *p = parent.isValid() ? nodeAt(parent) : m_root.get();
    if (!p || row >= p->childCount())
        return {};
    return createIndex(row, 0, p->child(row));
}

QModelIndex CheckTreeNodes::parent(const QModelIndex &child) const
{
    const CheckTreeNode *node = nodeAt(child);
    if (!node)
        return {};
    return indexOf(node->m_parent);
}

int CheckTreeNodes::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const CheckTreeNode *p = parent.isValid() ? nodeAt(parent) : m_root.get();
    return p ? p->childCount() : 0;
}

int CheckTreeNodes::columnCount(const QModelIndex &) const
{
    return 1;
}

bool CheckTreeNodes::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant CheckTreeNodes::data(const QModelIndex &index, int role) const
{
    const CheckTreeNode *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->m_caption;
    case Qt::CheckStateRole:
        // An empty value makes the view draw no check box at all, whereas Unchecked would draw an
        // empty one.
        if (node->m_checkBoxType == CheckBoxType::None)
            return {};
        return node->m_checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool CheckTreeNodes::setData(const QModelIndex &index, const QVariant &value, int role)
{
    CheckTreeNode *node = nodeAt(index);
    // The user's route to a check state. Nodes without a box are refused here, though code can
    // still call setChecked on them.
    if (!node || role != Qt::CheckStateRole || node->m_checkBoxType == CheckBoxType::None)
        return false;
    bool ok = false;
    const int state = value.toInt(&ok);
    if (!ok)
        return false;
    // A partially checked state counts as unchecked.
    node->setChecked(state == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckTreeNodes::flags(const QModelIndex &index) const
{
    const CheckTreeNode *node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->m_checkBoxType == CheckBoxType::CheckBox)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace platform
