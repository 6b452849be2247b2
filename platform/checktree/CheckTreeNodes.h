#pragma once

#include "platform/core/Export.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform {

class CheckTreeNodes;

enum class CheckBoxType { None, CheckBox };

// One node of a check tree. Nodes belong to their collection, which creates and frees them;
// changes go through the collection so that views and listeners hear of them.
class NOTICE_PLATFORM_EXPORT CheckTreeNode
{
public:
    CheckTreeNode(const CheckTreeNode &) = delete;
    CheckTreeNode &operator=(const CheckTreeNode &) = delete;
    ~CheckTreeNode();

    const QString &caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // What the node stands for (its level in the host's trees), never shown.
    const QString &kind() const { return m_kind; }
    void setKind(const QString &kind);

    // Free for the builder of the tree (the host keeps the site code here); copied by assign.
    const QVariant &data() const { return m_data; }
    void setData(const QVariant &data);

    // Every change of the check state raises CheckTreeNodes::checkStateChanged, also when
    // the node has no check box.
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    CheckBoxType checkBoxType() const { return m_checkBoxType; }
    void setCheckBoxType(CheckBoxType type);

    // A node without children is never expanded.
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void expand(bool recursive);
    void collapse(bool recursive);

    CheckTreeNodes *owner() const { return m_owner; }
    CheckTreeNode *parent() const; // nullptr for a top-level node
    int childCount() const { return int(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    CheckTreeNode *child(int i) const { return m_children[std::size_t(i)].get(); }
    int index() const { return m_row; }  // position among its siblings
    int absoluteIndex() const;           // position in depth-first display order
    int level() const;                   // 0 for a top-level node

private:
    friend class CheckTreeNodes;
    CheckTreeNode(CheckTreeNodes *owner, CheckTreeNode *parent, int row);

    CheckTreeNodes *m_owner;
    CheckTreeNode *m_parent; // the collection's hidden root for top-level nodes
    int m_row;
    mutable int m_absoluteIndex = -1;
    QString m_caption;
    QString m_kind;
    QVariant m_data;
    bool m_checked = false;
    bool m_expanded = false;
    CheckBoxType m_checkBoxType = CheckBoxType::CheckBox;
    int m_dirtyFirst = -1; // rows of children whose data changed during an update
    int m_dirtyLast = -1;
    std::vector<std::unique_ptr<CheckTreeNode>> m_children;
};

// The node collection of a check tree, and the item model that views show (one column: the
// caption, with a check box unless the node's check-box type is None).
//
// Between beginUpdate and endUpdate (counted, may nest) views hear nothing: check-state and
// expansion changes are gathered and passed on once at the outermost endUpdate, structural
// changes become one model reset. checkStateChanged is always raised at once, inside an
// update too, so that listeners may cascade.
class NOTICE_PLATFORM_EXPORT CheckTreeNodes : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit CheckTreeNodes(QObject *parent = nullptr);
    ~CheckTreeNodes() override;

    // All nodes of every level, by absolute index in depth-first display order.
    int count() const { return m_count; }
    CheckTreeNode *item(int absoluteIndex) const;

    int topLevelCount() const;
    CheckTreeNode *topLevel(int i) const;

    // Appends a node below parent (nullptr: at the top level).
    CheckTreeNode *add(CheckTreeNode *parent, const QString &caption, const QString &kind = QString());
    void clear();
    // Replaces every node by a copy of other's nodes (caption, kind, data, check state,
    // check-box type, expansion). Raises no checkStateChanged: the copies are new nodes.
    void assign(const CheckTreeNodes &other);

    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updateCount > 0; }

    QModelIndex indexOf(const CheckTreeNode *node) const;
    CheckTreeNode *nodeAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // A node's check state changed, by the user or by code.
    void checkStateChanged(platform::CheckTreeNode *node);
    // The expansion of these nodes changed (the views follow the nodes' isExpanded).
    void expansionChanged(const QList<platform::CheckTreeNode *> &nodes);
    // The outermost endUpdate is about to pass on gathered changes (views may defer layout).
    void updateFlushing();

private:
    friend class CheckTreeNode;
    void nodeDataChanged(CheckTreeNode *node, const QList<int> &roles);
    void nodeExpansionChanged(CheckTreeNode *node);
    void beginStructureChange();
    void dropGathered();
    void ensureFlat() const;
    bool onRightmostPath(const CheckTreeNode *node) const;

    std::unique_ptr<CheckTreeNode> m_root;
    int m_count = 0;
    int m_updateCount = 0;
    bool m_resetting = false;
    mutable bool m_flatDirty = false;
    mutable std::vector<CheckTreeNode *> m_flat;
    std::vector<CheckTreeNode *> m_dirtyParents;         // gathered data changes, by parent
    QList<CheckTreeNode *> m_pendingExpansion;
};

} // namespace platform
