#include "common/NoticeLibrary.h"
#include "common/udm_BasicData.h"
#include "library/NoticeEntry.h"
#include "platform/app/Screen.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/text/Codepage.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Stands in for the two forms; counts what exec asks of them.
struct FormProbe
{
    int created = 0;
    int reloaded = 0;
    QString flagCode;
    QPointer<QWidget> *formVariable = nullptr;
    QPointer<QWidget> lastForm;
    QPointer<QDialog> lastDialog;
    QWidget *dialogParent = nullptr;
    std::function<void()> failCreate;
    std::function<void()> failReload;
    // The form is a child window that places itself in the host's area, as the base forms do.
    bool placesItself = false;
};

class ExecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host = std::make_unique<TestHost>();
        m_host->addDataSet(QStringLiteral("loginSiteOwner"));
        m_host->addDataSet(QStringLiteral("site"));
        ASSERT_TRUE(LibraryStart());

        m_forms.createCenter = [this]() -> QWidget * {
            if (m_probe.failCreate)
                m_probe.failCreate();
            ++m_probe.created;
            QWidget *form = nullptr;
            if (m_probe.placesItself) {
                auto *window = new QMdiSubWindow;
                window->setWidget(new QWidget);
                m_host->mdiArea()->addSubWindow(window);
                form = window;
            } else {
                form = new QWidget;
            }
            form->setObjectName(QStringLiteral("frm_RecNotice"));
            form->setAttribute(Qt::WA_DeleteOnClose);
            m_probe.lastForm = form;
            return form;
        };
        m_forms.prepareCenter = [this](QWidget *, const QString &flagCode, QPointer<QWidget> *formVariable) {
            m_probe.flagCode = flagCode;
            m_probe.formVariable = formVariable;
        };
        m_forms.reloadCenter = [this](QWidget *) {
            if (m_probe.failReload)
                m_probe.failReload();
            ++m_probe.reloaded;
        };

        m_forms.createMustRead = [this](QWidget *owner) -> QDialog * {
            if (m_probe.failCreate)
                m_probe.failCreate();
            ++m_probe.created;
            auto *dialog = new QDialog(owner);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            m_probe.lastDialog = dialog;
            m_probe.dialogParent = owner;
            // Closes itself once its modal loop runs, as a user would.
            QTimer::singleShot(0, dialog, [this, dialog] {
                m_mustWasCurrent = frm_MustNotice == dialog && dialog->isModal();
                dialog->accept();
            });
            return dialog;
        };
    }

    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        delete frm_RecNotice.data();
        DetachLibrary(DLL_PROCESS_DETACH);
        m_host.reset();
    }

    void call(const QByteArray &formName, platform::Connection *connection = nullptr)
    {
        const intptr_t params[] = {reinterpret_cast<intptr_t>(connection)};
        NoticeExec(qApp, &m_screen, params, 0, formName.isNull() ? nullptr : formName.constData(), m_forms);
    }

    void expectEntryMessage(const QString &text)
    {
        ASSERT_EQ(m_boxes.asked.size(), 1) << text.toStdString();
        EXPECT_EQ(m_boxes.asked[0].text, text);
        EXPECT_EQ(m_boxes.asked[0].caption, QStringLiteral("DLL调用"));
        EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    std::unique_ptr<TestHost> m_host;
    platform::Screen m_screen;
    NoticeForms m_forms;
    FormProbe m_probe;
    bool m_mustWasCurrent = false;
    MessageRecorder m_boxes;
};

QByteArray gb18030(const char *utf8)
{
    return platform::EncodeCodePage(QString::fromUtf8(utf8), platform::kCodePageChinese);
}

struct NameCase
{
    const char *name;
    QByteArray formName;
    bool opensCenter;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ExecNameTest : public ExecTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(ExecNameTest, OpensOnlyTheExactNamePlusThreeCharacters)
{
    const NameCase &c = GetParam();
    call(c.formName);
    if (c.opensCenter) {
        EXPECT_TRUE(m_boxes.asked.isEmpty());
        EXPECT_EQ(m_probe.created, 1);
        ASSERT_TRUE(frm_RecNotice);
        EXPECT_EQ(frm_RecNotice.data(), m_probe.lastForm.data());
    } else {
        expectEntryMessage(QStringLiteral("详细：此窗体不存在！"));
        EXPECT_EQ(m_probe.created, 0);
        EXPECT_FALSE(frm_RecNotice);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExecNameTest,
    ::testing::Values(NameCase{"name_and_letters", "frm_RecNoticeabc", true},
                      NameCase{"name_and_digits", "frm_RecNotice000", true},
                      NameCase{"name_and_chinese", gb18030("frm_RecNotice中文字"), true},
                      NameCase{"name_alone", "frm_RecNotice", false},
                      NameCase{"capitals", "FRM_RECNOTICEabc", false},
                      NameCase{"lower_case", "frm_recnoticeabc", false},
                      NameCase{"four_extra", "frm_RecNoticeabcd", false},
                      NameCase{"two_extra", "frm_RecNoticeab", false},
                      NameCase{"shorter_than_three", "ab", false},
                      NameCase{"three_only", "abc", false},
                      NameCase{"unknown", "frm_Otherabc", false},
                      NameCase{"empty", "", false},
                      NameCase{"null", QByteArray(), false},
                      NameCase{"undecodable", QByteArray("frm_RecNotice\x81"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExecTest, NoticeCenterIsCreatedOnceAndReloadedAfterwards)
{
    m_host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
    call("frm_RecNotice000");
    ASSERT_TRUE(frm_RecNotice);
    EXPECT_EQ(m_probe.flagCode, QStringLiteral("000"));
    EXPECT_EQ(m_probe.formVariable, &frm_RecNotice);
    // A visible child window of the host's main form.
    auto *window = qobject_cast<QMdiSubWindow *>(frm_RecNotice->parentWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mdiArea(), m_host->mdiArea());
    EXPECT_TRUE(frm_RecNotice->isVisible());
    EXPECT_TRUE(window->isVisible());

    QWidget *first = frm_RecNotice;
    call("frm_RecNotice000");
    EXPECT_EQ(m_probe.created, 1);
    EXPECT_EQ(m_probe.reloaded, 1);
    EXPECT_EQ(frm_RecNotice.data(), first);
    EXPECT_EQ(m_host->mdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(ExecTest, OpenNoticeCenterIsBroughtBackIntoView)
{
    m_host->show();
    QApplication::setActiveWindow(m_host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
    for (const bool placesItself : {false, true}) {
        SCOPED_TRACE(placesItself ? "form is the child window" : "form inside a child window");
        m_probe.placesItself = placesItself;
        call("frm_RecNotice000");
        ASSERT_TRUE(frm_RecNotice);
        QMdiArea *area = m_host->mdiArea();
        auto *window = qobject_cast<QMdiSubWindow *>(frm_RecNotice.data());
        if (!window)
            window = qobject_cast<QMdiSubWindow *>(frm_RecNotice->parentWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(area->activeSubWindow(), window);

        // The user works in another window and minimises the notice center.
        window->showMinimized();
        QMdiSubWindow *other = area->addSubWindow(new QWidget);
        other->show();
        area->setActiveSubWindow(other);
        ASSERT_EQ(area->activeSubWindow(), other);

        call("frm_RecNotice000");
        EXPECT_EQ(m_probe.created, 1);
        EXPECT_EQ(area->activeSubWindow(), window);
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());

        delete other;
        delete window;
        m_probe = FormProbe{};
    }
}

TEST_F(ExecTest, ClosedNoticeCenterIsCreatedAnew)
{
    call("frm_RecNotice000");
    ASSERT_TRUE(frm_RecNotice);
    delete frm_RecNotice->parentWidget();   // the user closed it
    EXPECT_FALSE(frm_RecNotice);
    call("frm_RecNotice000");
    EXPECT_EQ(m_probe.created, 2);
    EXPECT_EQ(m_probe.reloaded, 0);
    EXPECT_TRUE(frm_RecNotice);
}

TEST_F(ExecTest, MustReadDialogRunsModallyInsideTheCall)
{
    call("frm_MustNoticeXYZ");
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_EQ(m_probe.created, 1);
    EXPECT_TRUE(m_mustWasCurrent);
    EXPECT_EQ(m_probe.dialogParent, m_host.get());
    // The dialog freed itself when it closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_probe.lastDialog);
    EXPECT_FALSE(frm_MustNotice);
    call("frm_MustNoticeXYZ");
    EXPECT_EQ(m_probe.created, 2);
}

TEST_F(ExecTest, AKnownNameWithoutItsFormIsUnknown)
{
    m_forms.createMustRead = nullptr;
    call("frm_MustNotice000");
    expectEntryMessage(QStringLiteral("详细：此窗体不存在！"));
}

TEST_F(ExecTest, OrdinaryErrorsAreTrapped)
{
    const struct
    {
        const char *name;
        const char *formName;
        std::function<void(FormProbe &)> arrange;
    } cases[] = {
        {"create", "frm_RecNotice000",
         [](FormProbe &p) { p.failCreate = [] { throw platform::Exception(QStringLiteral("表不存在")); }; }},
        {"database", "frm_RecNotice000",
         [](FormProbe &p) { p.failCreate = [] { throw platform::DatabaseError(QStringLiteral("表不存在")); }; }},
        {"dialog", "frm_MustNotice000",
         [](FormProbe &p) { p.failCreate = [] { throw platform::Exception(QStringLiteral("表不存在")); }; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.asked.clear();
        m_probe = FormProbe{};
        c.arrange(m_probe);
        EXPECT_NO_THROW(call(c.formName));
        expectEntryMessage(QStringLiteral("详细：因为表不存在调用失败！"));
        EXPECT_FALSE(frm_RecNotice);
    }
}

TEST_F(ExecTest, FailedReloadKeepsTheWindowOpen)
{
    call("frm_RecNotice000");
    ASSERT_TRUE(frm_RecNotice);
    m_probe.failReload = [] { throw platform::DatabaseError(QStringLiteral("查询失败，表或视图不存在：请联系系统管理员检查数据库")); };
    call("frm_RecNotice000");
    expectEntryMessage(QStringLiteral("详细：因为查询失败，表或视图不存在：请联系系统管理员检查数据库调用失败！"));
    EXPECT_TRUE(frm_RecNotice);
}

TEST_F(ExecTest, OtherErrorsPassToTheCaller)
{
    m_probe.failCreate = [] { throw std::runtime_error("out of range"); };
    EXPECT_THROW(call("frm_RecNotice000"), std::runtime_error);
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(ExecTest, HostObjectsBecomeCurrent)
{
    ASSERT_NE(CurrentScreen(), nullptr);
    EXPECT_NE(CurrentScreen(), &m_screen);
    platform::Screen *libraryScreen = CurrentScreen();
    call("frm_Nothing000");
    EXPECT_EQ(CurrentScreen(), &m_screen);
    EXPECT_EQ(CurrentApplication(), qApp);
    DetachLibrary(DLL_PROCESS_DETACH);
    EXPECT_EQ(CurrentScreen(), libraryScreen);
    ASSERT_TRUE(LibraryStart());
}

TEST_F(ExecTest, BusyCursorWorksWithAndWithoutAHostScreen)
{
    m_screen.setCursorShape(102, QCursor(Qt::BusyCursor));
    call("frm_Nothing000");
    m_boxes.asked.clear();
    {
        ScreenCursor busy(102);
        EXPECT_EQ(m_screen.cursor(), 102);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    }
    EXPECT_EQ(m_screen.cursor(), platform::Screen::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A host that passes no screen object: the cursor code runs and changes nothing.
    NoticeExec(qApp, nullptr, nullptr, -1, "frm_Nothing000", m_forms);
    ASSERT_EQ(CurrentScreen(), nullptr);
    {
        ScreenCursor busy(102);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A screen that goes while its cursor is shown is not touched afterwards.
    auto screen = std::make_unique<platform::Screen>();
    NoticeExec(qApp, screen.get(), nullptr, -1, "frm_Nothing000", m_forms);
    {
        ScreenCursor busy(platform::Screen::crHourGlass);
        screen.reset();
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ExecTest, ConnectionIsReboundOnlyWhenItChanges)
{
    platform::Connection first(platform::ConnectionSettings{});
    platform::Connection second(platform::ConnectionSettings{});
    QStringList bound;
    QObject::connect(dm_BasicData, &Tdm_BasicData::dataSetBound,
                     [&bound](platform::ClientDataSet *dataSet) { bound << dataSet->objectName(); });
    const QStringList inOrder{QStringLiteral("comm"), QStringLiteral("comm1"), QStringLiteral("comm2")};

    EXPECT_EQ(dm_BasicData->comm->remoteServer(), dm_BasicData->temp);
    call("frm_Nothing000", &first);
    EXPECT_EQ(bound, inOrder);
    EXPECT_EQ(dm_BasicData->HostConnection.data(), &first);

    bound.clear();
    call("frm_Nothing000", &first);
    EXPECT_TRUE(bound.isEmpty());

    call("frm_Nothing000", &second);
    EXPECT_EQ(bound, inOrder);
    for (platform::ClientDataSet *dataSet : {dm_BasicData->comm, dm_BasicData->comm1, dm_BasicData->comm2})
        EXPECT_EQ(dataSet->remoteServer(), &second);

    // Elements after the first are ignored; an empty array passes no connection.
    bound.clear();
    const intptr_t params[] = {reinterpret_cast<intptr_t>(&second), 12345};
    NoticeExec(qApp, &m_screen, params, 1, "frm_Nothing000", m_forms);
    EXPECT_TRUE(bound.isEmpty());
    NoticeExec(qApp, &m_screen, nullptr, -1, "frm_Nothing000", m_forms);
    EXPECT_EQ(bound, inOrder);
    EXPECT_EQ(dm_BasicData->HostConnection.data(), nullptr);
}

} // namespace
