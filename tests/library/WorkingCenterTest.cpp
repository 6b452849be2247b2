#include "common/NoticeLibrary.h"
#include "forms/base/ufrm_Basic.h"
#include "library/NoticeEntry.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "support/MessageRecorder.h"
#include "support/TestHost.h"

#include <QMdiArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FailingCreateForm : public Tfrm_Basic
{
public:
    FailingCreateForm() { setObjectName(QStringLiteral("frm_RecNotice")); }
    void FormCreate() override
    {
        Tfrm_Basic::FormCreate();
        ++created;
        throw platform::DatabaseError(QStringLiteral("表 tab_notice 不存在：请联系系统管理员用 notice-admin init 建表"));
    }
    static inline int created = 0;
};

// exec opens a working form as it opens the notice center: an error of its creation handler
// goes once to the standard error display (not the entry's box) and the form opens all the same.
TEST(WorkingCenter, ACreationHandlerErrorIsShownOnceAndTheFormOpensAllTheSame)
{
    MessageRecorder boxes;
    TestHost host;
    host.addDataSet(QStringLiteral("loginSiteOwner"));
    host.addDataSet(QStringLiteral("site"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(LibraryStart());
    int reloads = 0;
    NoticeForms forms;
    SetWorkingCenter<FailingCreateForm>(forms, [&reloads](FailingCreateForm *) { ++reloads; });
    struct Cleanup
    {
        ~Cleanup()
        {
            delete frm_RecNotice.data();
            DetachLibrary(DLL_PROCESS_DETACH);
        }
    } cleanup;
    FailingCreateForm::created = 0;

    NoticeExec(qApp, nullptr, nullptr, -1, "frm_RecNotice000", forms);
    auto *form = dynamic_cast<FailingCreateForm *>(frm_RecNotice.data());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FailingCreateForm::created, 1);
    EXPECT_TRUE(form->formCreated());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->mdiArea(), host.mdiArea());
    EXPECT_EQ(form->FormVariable, &frm_RecNotice);
    EXPECT_TRUE(boxes.asked.isEmpty()) << "the entry itself reports nothing";
    ASSERT_TRUE(boxes.waitFor(1));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("表 tab_notice 不存在：请联系系统管理员用 notice-admin init 建表"));
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
    EXPECT_NE(boxes.asked[0].caption, QStringLiteral("DLL调用"));

    // The form works: a second request reloads it, closing it clears the variable.
    NoticeExec(qApp, nullptr, nullptr, -1, "frm_RecNotice000", forms);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(FailingCreateForm::created, 1);
    EXPECT_EQ(frm_RecNotice.data(), form);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(frm_RecNotice);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.asked.size(), 1);
}

} // namespace
