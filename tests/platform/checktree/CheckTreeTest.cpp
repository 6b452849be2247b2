/*
 * Drives a check-box tree view and the node collection that serves as its item model, and compares
 * what nodes, model and view report after each change. Most tests start from the seven nodes of
 * SmallTree, act through one of the three sides and read the result from another. A model tester
 * stays attached to the fixture's collection, so an inconsistent model signal aborts the run even
 * where no assertion looks at signals. Between beginUpdate and the outermost endUpdate, model
 * signals and view expansion are held back, while check notifications still go out at once.
 */
#include "platform/checktree/CheckTree.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

using platform::CheckBoxType;
using platform::CheckTree;
using platform::CheckTreeNode;
using platform::CheckTreeNodes;

namespace {

// A tree that can tell where a node's check box is drawn.
class ProbeTree : public CheckTree
{
public:
    // Works out the point from the style's own layout, so it holds for whatever style is active.
    // The result is in viewport coordinates. The node's ancestors must be open, since visualRect
    // gives an empty rectangle for a hidden row.
    QPoint checkBoxCentre(const CheckTreeNode *node)
    {
        const QModelIndex index = nodes().indexOf(node);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        // Without this feature flag the style reserves no room for a check box and there would be
        // no rectangle to take the centre of.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.index = index;
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).center();
    }
};

QStringList Captions(const CheckTreeNodes &nodes)
{
    QStringList captions;
    for (int i = 0; i < nodes.count(); ++i)
        captions << nodes.item(i)->caption();
    return captions;
}

// P1 > (A > (A1, A2), B), P2 > C — added level by level, not in display order.
struct SmallTree
{
    CheckTreeNodes &nodes;
    // Nothing here deletes the nodes, and no test uses these pointers once clear or assign has
    // replaced the collection they came from.
    CheckTreeNode *p1, *p2, *a, *b, *c, *a1, *a2;

    explicit SmallTree(CheckTreeNodes &n) : nodes(n)
    {
        p1 = n.add(nullptr, "P1", "省份");
        p2 = n.add(nullptr, "P2", "省份");
        a = n.add(p1, "A", "站点");
        c = n.add(p2, "C", "站点");
        // B is added after C but is displayed before P2: its absolute index is 4, while P2 has 5
        // and C has 6.
        b = n.add(p1, "B", "站点");
        a1 = n.add(a, "A1", "站点");
        a2 = n.add(a, "A2", "站点");
    }
};

class CheckTreeTest : public ::testing::Test
{
protected:
    ProbeTree tree;
    CheckTreeNodes &nodes = tree.nodes();
    // Declared after the tree, so it is destroyed first and never watches a model that is already
    // gone.
    QAbstractItemModelTester tester{&nodes, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(CheckTreeTest, AbsoluteIndexFollowsDisplayOrderWhateverTheOrderOfAdding)
{
    SmallTree t(nodes);
    EXPECT_EQ(Captions(nodes), (QStringList{"P1", "A", "A1", "A2", "B", "P2", "C"}));
    for (int i = 0; i < nodes.count(); ++i)
        EXPECT_EQ(nodes.item(i)->absoluteIndex(), i);
    EXPECT_EQ(t.a1->level(), 2);
    EXPECT_EQ(t.a1->parent(), t.a);
    EXPECT_EQ(t.p1->parent(), nullptr);
    // An index outside 0 to count - 1 gives null at both ends instead of failing.
    EXPECT_EQ(nodes.item(-1), nullptr);
    EXPECT_EQ(nodes.item(nodes.count()), nullptr);

    // Appending in display order keeps the order without a rebuild, and then a branch in between.
    CheckTreeNode *d = nodes.add(t.c, "D", "站点");
    EXPECT_EQ(d->absoluteIndex(), 7);
    // B1 lands at index 5, right behind its parent, and pushes P2, C and D to 6, 7 and 8.
    nodes.add(t.b, "B1", "站点");
    EXPECT_EQ(Captions(nodes), (QStringList{"P1", "A", "A1", "A2", "B", "B1", "P2", "C", "D"}));
}

TEST_F(CheckTreeTest, EveryCheckStateChangeIsNotifiedOnceByCodeAndByUser)
{
    SmallTree t(nodes);
    tree.resize(300, 300);
    tree.show();
    // The clicks below need a window that is really on screen, because the box position comes from
    // the laid out rows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy spy(&tree, &CheckTree::checkStateChanged);

    t.b->setChecked(true);
    t.b->setChecked(true); // no change, no notification
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CheckTreeNode *>(), t.b);

    // Inside an update too, at once, so that a listener can cascade.
    nodes.beginUpdate();
    t.c->setChecked(true);
    EXPECT_EQ(spy.count(), 2);
    nodes.endUpdate();

    // The user: a click on the box, and the space bar on the current node.
    tree.setSelected(t.a);
    // Selecting A has opened its parent P1, so its row has a place to click, and has made it the
    // node that the space bar acts on.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.checkBoxCentre(t.a));
    EXPECT_TRUE(t.a->isChecked());
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_FALSE(t.a->isChecked());
    // Four in all: B, C, the click and the space bar. The repeated check of B added nothing.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(3).at(0).value<CheckTreeNode *>(), t.a);
}

TEST_F(CheckTreeTest, NodeWithoutCheckBoxShowsNoneAndRefusesTheUser)
{
    SmallTree t(nodes);
    QSignalSpy dataSpy(&nodes, &QAbstractItemModel::dataChanged);
    t.p1->setCheckBoxType(CheckBoxType::None);
    // The change of box type is announced through the model, so that the view repaints the row.
    EXPECT_EQ(dataSpy.count(), 1);
    const QModelIndex index = nodes.indexOf(t.p1);
    EXPECT_FALSE(nodes.data(index, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(nodes.flags(index) & Qt::ItemIsUserCheckable);
    // The model turns down the change and reports it by returning false, and the node's state
    // stays as it was.
    EXPECT_FALSE(nodes.setData(index, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(t.p1->isChecked());

    const QModelIndex site = nodes.indexOf(t.a);
    EXPECT_EQ(nodes.data(site, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(nodes.setData(site, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(t.a->isChecked());
    EXPECT_EQ(nodes.data(site, Qt::DisplayRole).toString(), "A");
}

TEST_F(CheckTreeTest, AssignCopiesWholeCollectionAndLeavesSourceAlone)
{
    CheckTree host;
    SmallTree source(host.nodes());
    source.a->setData("S001");
    source.b->setChecked(true);
    source.p1->setCheckBoxType(CheckBoxType::None);
    // Opens A alone, without its descendants, so the copy has to carry a mixture of open and
    // closed nodes.
    source.a->expand(false);

    nodes.add(nullptr, "old", "站点");
    QSignalSpy spy(&nodes, &CheckTreeNodes::checkStateChanged);
    nodes.assign(host.nodes());
    // B arrives already checked, yet copying counts as loading and notifies no listener.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_EQ(Captions(nodes), Captions(host.nodes()));
    for (int i = 0; i < nodes.count(); ++i) {
        const CheckTreeNode *copy = nodes.item(i), *original = host.nodes().item(i);
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->owner(), &nodes);
        EXPECT_EQ(copy->kind(), original->kind());
        EXPECT_EQ(copy->data(), original->data());
        EXPECT_EQ(copy->isChecked(), original->isChecked());
        EXPECT_EQ(copy->checkBoxType(), original->checkBoxType());
        EXPECT_EQ(copy->isExpanded(), original->isExpanded());
    }
    // Item 1 is the copy of A. The view has to take over the copied expansion, not just the node's
    // own flag.
    EXPECT_TRUE(tree.isExpanded(nodes.indexOf(nodes.item(1))));

    nodes.item(0)->setChecked(true);
    nodes.item(1)->setCaption("changed");
    EXPECT_FALSE(source.p1->isChecked());
    EXPECT_EQ(source.a->caption(), "A");
    nodes.assign(nodes); // itself: nothing happens
    EXPECT_EQ(nodes.count(), 7);
}

TEST_F(CheckTreeTest, UpdateGathersChangesIntoOneFlush)
{
    SmallTree t(nodes);
    QSignalSpy dataSpy(&nodes, &QAbstractItemModel::dataChanged);
    QSignalSpy resetSpy(&nodes, &QAbstractItemModel::modelReset);
    QSignalSpy insertSpy(&nodes, &QAbstractItemModel::rowsInserted);

    nodes.beginUpdate();
    nodes.beginUpdate();
    t.a1->setChecked(true);
    t.a2->setChecked(true);
    t.c->setChecked(true);
    nodes.endUpdate();
    // Updates nest by count, so the inner endUpdate sends nothing.
    EXPECT_EQ(dataSpy.count(), 0); // still inside the outer update
    nodes.endUpdate();
    ASSERT_EQ(dataSpy.count(), 2); // one range per parent: A1..A2 and C
    EXPECT_EQ(dataSpy.at(0).at(0).toModelIndex(), nodes.indexOf(t.a1));
    EXPECT_EQ(dataSpy.at(0).at(1).toModelIndex(), nodes.indexOf(t.a2));

    // Structure changed during an update: one reset instead of row signals.
    dataSpy.clear();
    nodes.beginUpdate();
    t.b->setChecked(true);
    nodes.add(t.b, "B1", "站点");
    t.c->setChecked(false);
    // B and C still have check changes waiting when their nodes disappear. The flush must drop
    // those changes, which is why no dataChanged follows.
    nodes.clear();
    nodes.add(nullptr, "X", "站点");
    nodes.endUpdate();
    // The spy has been listening since before the first update, so this also shows that check
    // changes alone cause no reset.
    EXPECT_EQ(resetSpy.count(), 1);
    EXPECT_EQ(insertSpy.count(), 0);
    EXPECT_EQ(dataSpy.count(), 0);
    EXPECT_EQ(Captions(nodes), QStringList{"X"});
    EXPECT_FALSE(nodes.isUpdating());
}

TEST_F(CheckTreeTest, ExpansionOfNodesAndViewFollowEachOther)
{
    SmallTree t(nodes);
    auto viewExpanded = [&](const CheckTreeNode *n) { return tree.isExpanded(nodes.indexOf(n)); };

    nodes.beginUpdate();
    // The argument asks for the descendants as well, so A opens together with P1.
    t.p1->expand(true);
    EXPECT_FALSE(viewExpanded(t.p1)); // the view waits for the end of the update
    nodes.endUpdate();
    EXPECT_TRUE(t.p1->isExpanded() && t.a->isExpanded());
    EXPECT_TRUE(viewExpanded(t.p1) && viewExpanded(t.a));
    EXPECT_FALSE(t.b->isExpanded()); // a leaf is never expanded
    t.b->setExpanded(true);
    EXPECT_FALSE(t.b->isExpanded());

    t.p1->collapse(false);
    EXPECT_FALSE(viewExpanded(t.p1));
    // Closing P1 alone leaves A's own flag standing, so A is open again when P1 is reopened.
    EXPECT_TRUE(t.a->isExpanded());
    t.p1->expand(false);
    t.p1->collapse(true);
    EXPECT_FALSE(t.a->isExpanded() || viewExpanded(t.a));

    // The user opens and closes nodes in the view.
    tree.expand(nodes.indexOf(t.p2));
    // Expansion also travels backwards: what is opened in the view is written to the node.
    EXPECT_TRUE(t.p2->isExpanded());
    tree.collapse(nodes.indexOf(t.p2));
    EXPECT_FALSE(t.p2->isExpanded());
}

TEST_F(CheckTreeTest, SelectedNodeIsShownAndForgottenWithItsCollection)
{
    SmallTree t(nodes);
    EXPECT_EQ(tree.selected(), nullptr);
    tree.setSelected(t.a2);
    EXPECT_EQ(tree.selected(), t.a2);
    // Selecting a deep node opens the whole chain above it, otherwise the selection would be out
    // of sight.
    EXPECT_TRUE(t.p1->isExpanded() && t.a->isExpanded());
    EXPECT_TRUE(tree.selectionModel()->isSelected(nodes.indexOf(t.a2)));

    CheckTreeNodes other;
    SmallTree copy(other);
    nodes.assign(other);
    // The assignment replaced the selected node, so keeping the old pointer would leave it
    // dangling.
    EXPECT_EQ(tree.selected(), nullptr);
    tree.setSelected(copy.b); // a node of another collection selects nothing
    EXPECT_EQ(tree.selected(), nullptr);
}

} // namespace
