#pragma once

#include "platform/checktree/CheckTreeNodes.h"
#include "platform/core/Export.h"

#include <QTreeView>

namespace platform {

// A tree view with a check box on each node, over its own node collection. One model, no
// widget per node: fit for trees of tens of thousands of nodes.
class NOTICE_PLATFORM_EXPORT CheckTree : public QTreeView
{
    Q_OBJECT

public:
    explicit CheckTree(QWidget *parent = nullptr);
    ~CheckTree() override;

    CheckTreeNodes &nodes() { return *m_nodes; }
    const CheckTreeNodes &nodes() const { return *m_nodes; }

    void beginUpdate() { m_nodes->beginUpdate(); }
    void endUpdate() { m_nodes->endUpdate(); }

    // The selected node is the view's current node; nullptr when there is none.
    CheckTreeNode *selected() const;
    void setSelected(CheckTreeNode *node); // makes the node visible

    // A free integer for the code that uses the tree.
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

Q_SIGNALS:
    // Every change of a node's check state, by the user or by code.
    void checkStateChanged(platform::CheckTreeNode *node);

private:
    void applyExpansion(const QList<CheckTreeNode *> &nodes);
    void applyAllExpansion();

    CheckTreeNodes *m_nodes;
    int m_tag = 0;
};

} // namespace platform
