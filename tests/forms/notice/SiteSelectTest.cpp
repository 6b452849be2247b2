#include "forms/notice/ufrm_SiteSelect.h"

#include "common/NoticeLibrary.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "support/TestHost.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>

using platform::CheckTreeNode;
using platform::CheckTreeNodes;

namespace {

// Fills nodes from "a{b,c},<p>{d}": braces hold children, <name> is a province, !name a node
// of another kind, anything else a site.
void Fill(CheckTreeNodes &nodes, const QString &text)
{
    nodes.clear();
    std::vector<CheckTreeNode *> parents{nullptr};
    CheckTreeNode *last = nullptr;
    QString name;
    auto flush = [&] {
        if (name.isEmpty())
            return;
        QString kind = QStringLiteral("站点");
        if (name.startsWith('<') && name.endsWith('>')) {
            kind = QStringLiteral("省份");
            name = name.mid(1, name.size() - 2);
        } else if (name.startsWith('!')) {
            kind = QStringLiteral("分组");
            name = name.mid(1);
        }
        last = nodes.add(parents.back(), name, kind);
        name.clear();
    };
    for (QChar c : text) {
        if (c == '{') {
            flush();
            parents.push_back(last);
        } else if (c == '}' || c == ',') {
            flush();
            if (c == '}')
                parents.pop_back();
        } else {
            name += c;
        }
    }
    flush();
}

CheckTreeNode *Find(CheckTreeNodes &nodes, const QString &caption)
{
    for (int i = 0; i < nodes.count(); ++i)
        if (nodes.item(i)->caption() == caption)
            return nodes.item(i);
    ADD_FAILURE() << "no node " << caption.toStdString();
    return nullptr;
}

QStringList Ticked(const CheckTreeNodes &nodes)
{
    QStringList ticked;
    for (int i = 0; i < nodes.count(); ++i)
        if (nodes.item(i)->isChecked())
            ticked << nodes.item(i)->caption();
    return ticked;
}

const QString kOwnTree = QStringLiteral("总部{北京{北京一,北京二},上海,Hub}");
const QString kOtherTree = QStringLiteral("<华北>{天津,石家庄},<华东>{南京}");
const QString kAllTree = QStringLiteral("<华北>{天津{塘沽}},!直属{总部},A;B");

enum class Mode { Own, Other, All };

class SiteSelectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        host = new TestHost;
        host->addDataSet(QStringLiteral("loginSiteOwner"));
        host->addDataSet(QStringLiteral("site"));
        ownTree = host->addTree(QStringLiteral("OwnerSiteTree1"));
        otherTree = host->addTree(QStringLiteral("NotOwnerSiteTree1"));
        allTree = host->addTree(QStringLiteral("AllSiteTree1"));
        ASSERT_TRUE(LibraryStart());
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }

    void SetUp() override
    {
        Fill(ownTree->nodes(), kOwnTree);
        Fill(otherTree->nodes(), kOtherTree);
        Fill(allTree->nodes(), kAllTree);
        SelectedSites = QStringLiteral("left over");
        frm_SiteSelect = new Tfrm_SiteSelect;
        dialog = frm_SiteSelect;
    }
    void TearDown() override
    {
        delete dialog.data();
        frm_SiteSelect = nullptr;
    }

    // The opener's calling order, up to showing the dialog.
    void open(Mode mode)
    {
        switch (mode) {
        case Mode::Own: dialog->LoadOwnSiteTree(); break;
        case Mode::All: dialog->LoadAllSiteTree(); break;
        case Mode::Other:
            dialog->LoadOtherSiteTree();
            dialog->Button3->hide();
            dialog->Button4->hide();
            break;
        }
        dialog->show();
    }
    CheckTreeNodes &nodes() { return dialog->fcTreeView1->nodes(); }
    CheckTreeNode *node(const QString &caption) { return Find(nodes(), caption); }
    // After a close the dialog is gone once deferred deletes ran.
    bool closedAndFreed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull() && frm_SiteSelect == nullptr;
    }

    static inline TestHost *host = nullptr;
    static inline platform::CheckTree *ownTree = nullptr, *otherTree = nullptr, *allTree = nullptr;
    QPointer<Tfrm_SiteSelect> dialog;
    MessageRecorder m_boxes;
};

TEST_F(SiteSelectTest, StartsWithItsLayoutAndAnEmptyResult)
{
    EXPECT_EQ(SelectedSites, QString());
    EXPECT_EQ(dialog->windowTitle(), "站点选择");
    EXPECT_EQ(dialog->size(), QSize(372, 443));
    EXPECT_EQ(dialog->fcTreeView1->nodes().count(), 0);
    EXPECT_EQ(dialog->fcTreeView1->indentation(), 19);
    EXPECT_TRUE(dialog->CheckBox1->isChecked());
    EXPECT_EQ(dialog->CheckBox1->text(), "包括下属站点");
    EXPECT_EQ(dialog->Label1->text(), "站点定位");
    EXPECT_EQ(dialog->SpeedButton1->text(), "展开");
    const std::pair<QAbstractButton *, const char *> buttons[] = {
        {dialog->Button4, "全 选(&A)"}, {dialog->Button3, "反 选(&I)"},
        {dialog->Button1, "选 择(&S)"}, {dialog->Button2, "关 闭(&C)"}, {dialog->SpeedButton1, "展开"}};
    int left = -1;
    for (auto [button, caption] : {buttons[4], buttons[0], buttons[1], buttons[2], buttons[3]}) {
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
        EXPECT_FALSE(button->focusPolicy() & Qt::TabFocus) << caption;
        EXPECT_GT(button->x(), left) << caption; // left to right in this order
        left = button->x();
    }
    for (const char *name : {"Panel1", "fcTreeView1", "CheckBox1", "Label1", "Edit1", "Bevel1", "SpeedButton1",
                             "Button1", "Button2", "Button3", "Button4"})
        EXPECT_NE(dialog->findChild<QWidget *>(name), nullptr) << name;
}

TEST_F(SiteSelectTest, LoadingCopiesTheHostTreeAndLeavesItAlone)
{
    open(Mode::Own);
    EXPECT_EQ(nodes().count(), 6);
    EXPECT_EQ(host->globalTreeWrites().last(), "OwnerSiteTree1");
    dialog->Button4Click();
    dialog->Button3Click();
    node("北京")->setCaption("changed");
    EXPECT_TRUE(Ticked(ownTree->nodes()).isEmpty());
    EXPECT_EQ(ownTree->nodes().item(1)->caption(), "北京");
    EXPECT_FALSE(ownTree->nodes().item(0)->isExpanded());
}

TEST_F(SiteSelectTest, MissingHostTreeFailsTheLoading)
{
    ownTree->setObjectName("renamed");
    try {
        dialog->LoadOwnSiteTree();
        ADD_FAILURE() << "no error";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.message(), "全局Tree\"OwnerSiteTree1\"不存在！");
    }
    ownTree->setObjectName("OwnerSiteTree1");
    EXPECT_EQ(nodes().count(), 0);
}

TEST_F(SiteSelectTest, OtherModeHidesProvinceCheckBoxes)
{
    open(Mode::Other);
    for (int i = 0; i < nodes().count(); ++i) {
        const CheckTreeNode *n = nodes().item(i);
        EXPECT_EQ(n->checkBoxType() == platform::CheckBoxType::None, n->kind() == "省份") << n->caption().toStdString();
    }
    EXPECT_EQ(otherTree->nodes().item(0)->checkBoxType(), platform::CheckBoxType::CheckBox);
}

// Every way of closing without accepting leaves the empty result and frees the dialog.
TEST_F(SiteSelectTest, ClosingWithoutAcceptingGivesTheEmptyResult)
{
    const std::pair<const char *, std::function<void(Tfrm_SiteSelect *)>> ways[] = {
        {"close button", [](Tfrm_SiteSelect *d) { QTest::mouseClick(d->Button2, Qt::LeftButton); }},
        {"Escape in the tree", [](Tfrm_SiteSelect *d) { QTest::keyClick(d->fcTreeView1, Qt::Key_Escape); }},
        {"Escape in the search box", [](Tfrm_SiteSelect *d) { QTest::keyClick(d->Edit1, Qt::Key_Escape); }},
        {"Escape on the form", [](Tfrm_SiteSelect *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"title bar", [](Tfrm_SiteSelect *d) { d->close(); }},
    };
    for (const auto &[name, closeIt] : ways) {
        SCOPED_TRACE(name);
        if (!dialog)
            frm_SiteSelect = dialog = new Tfrm_SiteSelect;
        EXPECT_EQ(SelectedSites, QString());
        SelectedSites = "stale"; // the dialog must not touch the result
        open(Mode::Own);
        node("上海")->setChecked(true);
        closeIt(dialog);
        EXPECT_EQ(SelectedSites, "stale");
        EXPECT_TRUE(closedAndFreed());
        SelectedSites.clear();
    }
}

TEST_F(SiteSelectTest, ModalRunEndsWithTheResultAfterTheDialogIsGone)
{
    open(Mode::Own);
    dialog->hide();
    node("上海")->setChecked(true);
    QTimer::singleShot(0, dialog, [this] { QTest::mouseClick(dialog->Button1, Qt::LeftButton); });
    dialog->exec();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(frm_SiteSelect, nullptr);
    EXPECT_EQ(SelectedSites, ";上海;");
}

struct AcceptCase
{
    const char *name;
    Mode mode;
    bool cascade;
    std::vector<std::pair<const char *, bool>> ticks; // in this order
    const char *result;
    const char *ticked;                               // every ticked node, in display order
};

void PrintTo(const AcceptCase &c, std::ostream *os) { *os << c.name; }

class SiteSelectAcceptTest : public SiteSelectTest, public ::testing::WithParamInterface<AcceptCase>
{
};

TEST_P(SiteSelectAcceptTest, AcceptListsTickedSitesInDisplayOrder)
{
    const AcceptCase &c = GetParam();
    open(c.mode);
    dialog->CheckBox1->setChecked(c.cascade);
    for (const auto &[caption, checked] : c.ticks)
        node(QString::fromUtf8(caption))->setChecked(checked);
    EXPECT_EQ(Ticked(nodes()).join(' '), QString::fromUtf8(c.ticked));
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(SelectedSites, QString::fromUtf8(c.result));
    EXPECT_TRUE(closedAndFreed());
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteSelectAcceptTest,
    ::testing::Values(
        AcceptCase{"NothingTicked", Mode::Own, true, {}, "", ""},
        AcceptCase{"TickedAndCleared", Mode::Own, false, {{"上海", true}, {"上海", false}}, "", ""},
        AcceptCase{"DisplayOrderNotTickOrder", Mode::Own, false, {{"Hub", true}, {"北京二", true}, {"总部", true}},
                   ";总部;北京二;Hub;", "总部 北京二 Hub"},
        AcceptCase{"CascadeReachesEveryDescendant", Mode::Own, true, {{"总部", true}},
                   ";总部;北京;北京一;北京二;上海;Hub;", "总部 北京 北京一 北京二 上海 Hub"},
        AcceptCase{"CascadeClearsABranch", Mode::Own, true, {{"总部", true}, {"北京", false}},
                   ";总部;上海;Hub;", "总部 上海 Hub"},
        AcceptCase{"NoCascadeWhenClear", Mode::Own, false, {{"北京", true}}, ";北京;", "北京"},
        AcceptCase{"OtherModeKeepsOneSite", Mode::Other, true, {{"天津", true}, {"南京", true}}, ";南京;", "南京"},
        AcceptCase{"OtherModeClearingKeepsNothing", Mode::Other, true, {{"天津", true}, {"天津", false}}, "", ""},
        AcceptCase{"OtherModeNoCascade", Mode::Other, true, {{"华北", true}}, "", "华北"},
        AcceptCase{"ProvincesAndOtherKindsLeftOut", Mode::All, true, {{"华北", true}, {"直属", true}},
                   ";天津;塘沽;总部;", "华北 天津 塘沽 直属 总部"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SiteSelectTest, CascadeExpandsTheTickedBranchOnly)
{
    open(Mode::Own);
    node("北京")->setChecked(true);
    EXPECT_TRUE(node("北京")->isExpanded());
    EXPECT_TRUE(dialog->fcTreeView1->isExpanded(nodes().indexOf(node("北京"))));
    EXPECT_FALSE(node("总部")->isExpanded());

    dialog->CheckBox1->setChecked(false);
    node("总部")->setChecked(true);
    EXPECT_FALSE(node("总部")->isExpanded());
    EXPECT_EQ(Ticked(nodes()).join(' '), "总部 北京 北京一 北京二");
}

TEST_F(SiteSelectTest, InvertFlipsEachNodeWithoutCascade)
{
    open(Mode::Own);
    node("北京")->setChecked(true);   // cascades to 北京一 and 北京二
    node("北京二")->setChecked(false);
    QTest::mouseClick(dialog->Button3, Qt::LeftButton);
    EXPECT_EQ(Ticked(nodes()).join(' '), "总部 北京二 上海 Hub");
    EXPECT_EQ(dialog->fcTreeView1->tag(), 0);
    node("上海")->setChecked(false); // the cascade is back on after the invert
    node("北京")->setChecked(true);
    EXPECT_EQ(Ticked(nodes()).join(' '), "总部 北京 北京一 北京二 Hub");
}

TEST_F(SiteSelectTest, SelectAllTicksEveryNode)
{
    for (bool cascade : {true, false}) {
        SCOPED_TRACE(cascade);
        if (!dialog)
            frm_SiteSelect = dialog = new Tfrm_SiteSelect;
        open(Mode::All);
        dialog->CheckBox1->setChecked(cascade);
        QTest::mouseClick(dialog->Button4, Qt::LeftButton);
        EXPECT_EQ(Ticked(nodes()).size(), nodes().count());
        EXPECT_EQ(node("华北")->isExpanded(), cascade);
        dialog->Button1Click();
        EXPECT_TRUE(m_boxes.asked.size() == 1 && m_boxes.asked[0].text.contains("A;B")); // refused, see below
        m_boxes.asked.clear();
        dialog->close();
        EXPECT_TRUE(closedAndFreed());
    }
}

TEST_F(SiteSelectTest, ExpandAllAndCollapseAllAlternate)
{
    open(Mode::All);
    auto expandedNodes = [this] {
        QStringList expanded;
        for (int i = 0; i < nodes().count(); ++i)
            if (nodes().item(i)->isExpanded() && dialog->fcTreeView1->isExpanded(nodes().indexOf(nodes().item(i))))
                expanded << nodes().item(i)->caption();
        return expanded.join(' ');
    };
    node("华北")->setExpanded(true); // partly open already
    QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(expandedNodes(), "华北 天津 直属");
    EXPECT_EQ(dialog->SpeedButton1->text(), "收缩");
    QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(expandedNodes(), "");
    EXPECT_EQ(dialog->SpeedButton1->text(), "展开");
}

// A site whose name holds the separator cannot be carried by a site list: refused, not split.
TEST_F(SiteSelectTest, SiteNameWithSeparatorIsRefused)
{
    open(Mode::All);
    node("总部")->setChecked(true);
    node("A;B")->setChecked(true);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].text, "详细：站点\"A;B\"的名称含有分号，不能作为接收站点！");
    EXPECT_EQ(m_boxes.asked[0].caption, "站点选择");
    EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Warning);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(SelectedSites, QString());
    EXPECT_EQ(dialog->fcTreeView1->selected(), node("A;B"));

    node("A;B")->setChecked(false);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(SelectedSites, ";总部;");
}

struct SearchCase
{
    const char *name;
    Mode mode;
    const char *preselect; // nullptr: no node selected
    const char *typed;
    const char *selected;  // nullptr: none
    bool found;
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class SiteSelectSearchTest : public SiteSelectTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SiteSelectSearchTest, EnterLocatesAWholeCaption)
{
    const SearchCase &c = GetParam();
    open(c.mode);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    if (c.preselect)
        dialog->fcTreeView1->setSelected(node(QString::fromUtf8(c.preselect)));
    dialog->Edit1->setFocus();
    dialog->Edit1->setText(QString::fromUtf8(c.typed));
    dialog->Edit1->setCursorPosition(0);
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);

    ASSERT_FALSE(dialog.isNull()); // Enter never accepts the dialog
    const CheckTreeNode *selected = dialog->fcTreeView1->selected();
    EXPECT_EQ(selected ? selected->caption() : QString(), c.selected ? QString::fromUtf8(c.selected) : QString());
    if (c.found) {
        EXPECT_TRUE(m_boxes.asked.isEmpty());
        EXPECT_TRUE(dialog->fcTreeView1->hasFocus());
    } else {
        ASSERT_EQ(m_boxes.asked.size(), 1);
        const QString trimmed = QString::fromUtf8(c.typed).trimmed();
        EXPECT_EQ(m_boxes.asked[0].text, "详细：站点\"" + trimmed + "\"不存在树形列表中！");
        EXPECT_EQ(m_boxes.asked[0].caption, "站点选择");
        EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Warning);
        EXPECT_EQ(dialog->Edit1->selectedText(), dialog->Edit1->text());
    }
    EXPECT_EQ(SelectedSites, QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteSelectSearchTest,
    ::testing::Values(
        SearchCase{"Found", Mode::Own, nullptr, "北京二", "北京二", true},
        SearchCase{"BlanksTrimmed", Mode::Own, "上海", " \t北京二  ", "北京二", true},
        SearchCase{"WholeCaptionOnly", Mode::Own, nullptr, "北京", "北京", true},
        SearchCase{"PartOfCaption", Mode::Own, "上海", "北京一二", "上海", false},
        SearchCase{"CaseSensitive", Mode::Own, "上海", "hub", "上海", false},
        SearchCase{"ProvinceNotSelected", Mode::Other, "南京", "华北", "南京", false},
        SearchCase{"ProvinceAlreadySelected", Mode::Other, "华北", "华北", "华北", true},
        SearchCase{"SiteInOtherMode", Mode::Other, "华北", "石家庄", "石家庄", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The application font scaled for as long as it lives.
class AppFontScale
{
public:
    explicit AppFontScale(qreal factor) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        font.setPointSizeF(QFontInfo(m_saved).pointSizeF() * factor);
        QApplication::setFont(font);
    }
    ~AppFontScale() { QApplication::setFont(m_saved); }
    AppFontScale(const AppFontScale &) = delete;
    AppFontScale &operator=(const AppFontScale &) = delete;

private:
    QFont m_saved;
};

// The box layout that holds the widget, searched from the given layout down.
QBoxLayout *LayoutHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return qobject_cast<QBoxLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout *found = LayoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

TEST_F(SiteSelectTest, LargerFontGrowsTheDialogSoNoCaptionIsCut)
{
    AppFontScale larger(1.5);
    delete dialog.data();
    frm_SiteSelect = dialog = new Tfrm_SiteSelect;
    open(Mode::Own);
    EXPECT_GE(dialog->width(), 372);
    EXPECT_GE(dialog->height(), 443);

    const std::vector<QWidget *> controls{dialog->fcTreeView1, dialog->CheckBox1, dialog->Label1,
                                          dialog->Edit1,       dialog->SpeedButton1, dialog->Button4,
                                          dialog->Button3,     dialog->Button1,      dialog->Button2};
    std::vector<std::pair<QWidget *, QRect>> placed;
    for (QWidget *control : controls) {
        const std::string name = control->objectName().toStdString();
        ASSERT_TRUE(control->isVisible()) << name;
        const QRect area(control->mapTo(dialog, QPoint(0, 0)), control->size());
        EXPECT_TRUE(dialog->rect().contains(area)) << name;
        for (const auto &[other, otherArea] : placed)
            EXPECT_FALSE(area.intersects(otherArea)) << name << " overlaps " << other->objectName().toStdString();
        placed.emplace_back(control, area);
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control)) {
            EXPECT_GE(control->width(), control->sizeHint().width()) << name;
            EXPECT_GE(control->height(), control->sizeHint().height()) << name;
        }
    }
}

struct ButtonRowCase
{
    const char *name;
    qreal fontScale;
    Mode mode;
};

void PrintTo(const ButtonRowCase &c, std::ostream *os) { *os << c.name; }

class SiteSelectButtonRowTest : public SiteSelectTest, public ::testing::WithParamInterface<ButtonRowCase>
{
};

// The visible buttons of the bottom row stand side by side, the row's spacing apart, ending at
// its right margin, whichever of them the mode hides.
TEST_P(SiteSelectButtonRowTest, HiddenButtonsLeaveNoGap)
{
    const ButtonRowCase &c = GetParam();
    AppFontScale scale(c.fontScale);
    delete dialog.data();
    frm_SiteSelect = dialog = new Tfrm_SiteSelect;
    open(c.mode);

    QBoxLayout *row = LayoutHolding(dialog->layout(), dialog->Button1);
    ASSERT_NE(row, nullptr);
    QStringList shown;
    const QWidget *previous = nullptr;
    for (QWidget *button : std::initializer_list<QWidget *>{dialog->SpeedButton1, dialog->Button4, dialog->Button3,
                                                            dialog->Button1, dialog->Button2}) {
        if (!button->isVisible())
            continue;
        shown << button->objectName();
        EXPECT_EQ(LayoutHolding(dialog->layout(), button), row) << button->objectName().toStdString();
        EXPECT_TRUE(row->contentsRect().contains(button->geometry())) << button->objectName().toStdString();
        if (previous) {
            EXPECT_EQ(button->x(), previous->geometry().right() + 1 + row->spacing())
                << previous->objectName().toStdString() << " to " << button->objectName().toStdString();
        }
        previous = button;
    }
    EXPECT_EQ(shown.join(' '), c.mode == Mode::Other ? "SpeedButton1 Button1 Button2"
                                                     : "SpeedButton1 Button4 Button3 Button1 Button2");
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->geometry().right(), row->contentsRect().right());
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteSelectButtonRowTest,
                         ::testing::Values(ButtonRowCase{"OwnMode", 1.0, Mode::Own},
                                           ButtonRowCase{"OtherMode", 1.0, Mode::Other},
                                           ButtonRowCase{"OwnModeLargerFont", 1.5, Mode::Own},
                                           ButtonRowCase{"OtherModeLargerFont", 1.5, Mode::Other}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SiteSelectTest, BlankSearchOrEmptyTreeDoesNothing)
{
    dialog->show();
    dialog->Edit1->setText("北京");
    QTest::keyClick(dialog->Edit1, Qt::Key_Return); // the tree is still empty
    Fill(nodes(), kOwnTree);
    dialog->Edit1->setText(" \t ");
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_EQ(dialog->fcTreeView1->selected(), nullptr);
    EXPECT_FALSE(dialog.isNull());
}

} // namespace
