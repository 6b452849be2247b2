#include "forms/notice/NoticeBody.h"

#include "platform/core/MessageBox.h"
#include "platform/richtext/RichEdit.h"
#include "support/MessageRecorder.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A body far over the limit in a box the way the forms hold their editors.
class NoticeBodyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.setWindowTitle(u"消息处理"_qs);
        editor = new platform::RichEdit(&form);
        (new QVBoxLayout(&form))->addWidget(editor);
        editor->setPlainText(QString(13000, u'x'));
    }

    bool split() { return SplitNoticeBody(editor, p1, p2, p3, 12000, 4000); }

    QWidget form;
    platform::RichEdit *editor = nullptr;
    QString p1 = u"old"_qs, p2 = u"old"_qs, p3 = u"old"_qs;
    MessageRecorder m_boxes;
};

TEST_F(NoticeBodyTest, ATooLongBodyIsRefusedInABoxOfTheForm)
{
    EXPECT_FALSE(split());
    EXPECT_TRUE(p1.isEmpty() && p2.isEmpty() && p3.isEmpty());
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_TRUE(m_boxes.asked[0].text.startsWith(u"详细：消息内容长度为\""_qs)) << m_boxes.asked[0].text.toStdString();
    EXPECT_TRUE(m_boxes.asked[0].text.endsWith(u"超过\"12000\"的最大限制！"_qs)) << m_boxes.asked[0].text.toStdString();
    EXPECT_EQ(m_boxes.asked[0].caption, u"消息处理"_qs);
    EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(NoticeBodyTest, ABodyWithinTheLimitShowsNothing)
{
    editor->setPlainText(u"正文"_qs);
    EXPECT_TRUE(split());
    EXPECT_TRUE(p1.startsWith(u"{\\rtf1"_qs));
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

// The notice center is a child window of the host's main window: the message carries the
// caption of the form that holds the editor, not the host's.
TEST_F(NoticeBodyTest, TheBoxCarriesTheCaptionOfTheChildWindowThatHoldsTheEditor)
{
    form.setWindowTitle(u"other"_qs);
    QMainWindow host;
    host.setWindowTitle(u"主窗口"_qs);
    auto *area = new QMdiArea(&host);
    host.setCentralWidget(area);
    auto *child = new QMdiSubWindow;
    child->setWindowTitle(u"消息处理"_qs);
    auto *page = new QWidget;
    child->setWidget(page);
    area->addSubWindow(child);
    editor->setParent(page);
    EXPECT_FALSE(split());
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].caption, u"消息处理"_qs);
}

} // namespace
