#include "support/GridTestData.h"

#include "common/NoticeLibrary.h"
#include "common/udm_BasicData.h"
#include "forms/base/frame_DataView.h"
#include "forms/base/ufrm_Basic.h"
#include "forms/base/ufrm_BasicBoot.h"
#include "platform/app/FormMessageEvent.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/grid/DataGrid.h"
#include "platform/settings/IniStorage.h"
#include "platform/settings/PropStorage.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using platform::ClientDataSet;

namespace {

// A working window with two datasets, two grid frames and three edits.
class TestForm : public Tfrm_Basic
{
public:
    // Only builds the child objects. The creation handler is a separate step, run by CreateForm or
    // by the test itself, so a test can look at the form in between.
    TestForm()
    {
        setObjectName(QStringLiteral("frm_Test"));
        setWindowTitle(QStringLiteral("测试窗体"));
        // Parented to the form, which owns and deletes the datasets; the raw pointers below are
        // only for access.
        cds1 = new ClientDataSet(this);
        cds1->setObjectName(QStringLiteral("cds1"));
        cds2 = new ClientDataSet(this);
        cds2->setObjectName(QStringLiteral("cds2"));
        auto *layout = new QVBoxLayout(ClientArea());
        view1 = new TDataView(ClientArea());
        view1->setObjectName(QStringLiteral("DataView1"));
        view2 = new TDataView(ClientArea());
        view2->setObjectName(QStringLiteral("DataView2"));
        // Created before edit2, which gives Qt's default tab order; the Enter key test relies on
        // the focus going from edit1 to edit2.
        edit1 = new QLineEdit(ClientArea());
        edit2 = new QLineEdit(ClientArea());
        layout->addWidget(view1);
        layout->addWidget(view2);
        layout->addWidget(edit1);
        layout->addWidget(edit2);
    }

    ClientDataSet *cds1;
    ClientDataSet *cds2;
    TDataView *view1;
    TDataView *view2;
    QLineEdit *edit1;
    QLineEdit *edit2;
};

// A working window whose creation handler fails, as a first load on a missing table does.
class BasicFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must exist and be bound before a form is created, since the creation handler takes the
        // connection from it.
        dm_BasicData = new Tdm_BasicData;
        dm_BasicData->BindConnection(data.connection.get());
        host.show();
    }

    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        delete form.data();
        delete dm_BasicData;
        dm_BasicData = nullptr;
    }

    // Overwrites the fixture's pointer without deleting an earlier form, so a test that creates
    // several must free each one first. The cast is valid because the object was just created as a
    // TestForm.
    TestForm *create()
    {
        form = CreateForm<TestForm>();
        return static_cast<TestForm *>(form.data());
    }

    // Gives the dataset one row that is not sent yet.
    void change(ClientDataSet *dataSet)
    {
        data.open(*dataSet);
        dataSet->append();
        dataSet->fieldByName(QStringLiteral("NAME")).setValue(QStringLiteral("new"));
        // Posting puts the row into the dataset's list of unsent changes, which the closing
        // question depends on.
        dataSet->post();
        ASSERT_NE(dataSet->changeCount(), 0);
    }

    // The result of close is saved first, because the form may no longer exist after the next
    // call.
    bool closeAndSettle()
    {
        const bool closed = form->close();
        // No event loop runs here, so the deferred delete must be delivered by hand before form
        // can turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }

    GridTestData data;
    TestHost host;
    // Becomes null by itself when the form is deleted, which is how tests see that a close really
    // freed it.
    QPointer<Tfrm_Basic> form;
    MessageRecorder boxes{QMessageBox::Cancel};
};

TEST_F(BasicFormTest, CreationTellsTheHostAndBindsTheFormsDatasets)
{
    // A different connection, as if set at design time, shows that the creation handler replaces
    // an existing binding; cds2 starts with none and must end up with the same one.
    platform::Connection designTime(platform::ConnectionSettings{});
    auto *f = new TestForm;
    f->cds1->setRemoteServer(&designTime);
    EXPECT_TRUE(host.formMessages().isEmpty()) << "nothing before the creation handler";
    f->FormCreate();
    // Handed to the fixture so that TearDown deletes it.
    form = f;
    ASSERT_EQ(host.formMessages(platform::WM_FORM_CREATED).size(), 1);
    EXPECT_EQ(host.formMessages(platform::WM_FORM_CREATED)[0].form, f);
    EXPECT_EQ(f->cds1->remoteServer(), data.connection.get());
    EXPECT_EQ(f->cds2->remoteServer(), data.connection.get());
    EXPECT_TRUE(f->hasSearchHook());
    EXPECT_FALSE(f->CloseQuietly);
    EXPECT_EQ(f->ContextNumber, 0);
    EXPECT_EQ(f->view1->property("owner").value<QObject *>(), f) << "frames belong to the form";
    // A form without a parent yields null here and fails the comparison, so the form must really
    // sit in the host's area.
    EXPECT_EQ(f->parentWidget() ? f->mdiArea() : nullptr, host.mdiArea());
}

TEST_F(BasicFormTest, FormSettings)
{
    create();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(form->font().pointSize(), 9);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Its creation handler never runs, so the title must come from the constructor.
    Tfrm_Basic plain;
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("frm_Basic"));
}

TEST_F(BasicFormTest, ClosingWithoutChangesAsksNothingAndFreesTheForm)
{
    QPointer<QWidget> variable;
    TestForm *f = create();
    variable = f;
    // Registers a variable that the form has to clear when it is closed, so callers keep no stale
    // pointer.
    f->SetFormVariable(&variable);
    data.open(*f->cds1);   // open, unchanged; cds2 stays closed
    QPointer<ClientDataSet> cds1 = f->cds1;
    EXPECT_TRUE(closeAndSettle());
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(variable.isNull());
    ASSERT_EQ(host.formMessages(platform::WM_FORM_CLOSED).size(), 1);
    // The form is gone by now, so f serves only as an address to compare and must not be
    // dereferenced.
    EXPECT_EQ(host.formMessages(platform::WM_FORM_CLOSED)[0].formAddress, f);
}

TEST_F(BasicFormTest, ChangedDatasetsAreAskedAboutOneByOne)
{
    struct Case
    {
        const char *name;
        // Given in the order of the questions. With Ok then Cancel, the first dataset is released
        // but the second stops the close, making two questions and a form that stays.
        QList<QMessageBox::StandardButton> answers;
        int questions;
        bool closed;
    };
    const Case cases[] = {
        {"cancel at the first keeps the form", {QMessageBox::Cancel}, 1, false},
        {"ok then cancel keeps the form", {QMessageBox::Ok, QMessageBox::Cancel}, 2, false},
        {"ok twice closes", {QMessageBox::Ok, QMessageBox::Ok}, 2, true},
    };
    for (const Case &c : cases) {
        TestForm *f = create();
        change(f->cds1);
        change(f->cds2);
        // The recorder belongs to the fixture, so earlier rows must be cleared or the question
        // count would add up over the cases.
        boxes.asked.clear();
        boxes.answers = c.answers;
        host.clearRecords();
        EXPECT_EQ(closeAndSettle(), c.closed) << c.name;
        ASSERT_EQ(boxes.asked.size(), c.questions) << c.name;
        const platform::MessageRequest &question = boxes.asked[0];
        EXPECT_EQ(question.text, QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
        EXPECT_EQ(question.caption, QStringLiteral("测试窗体"));
        EXPECT_EQ(question.icon, platform::MessageIcon::Question);
        EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(form.isNull(), c.closed) << c.name;
        EXPECT_EQ(host.formMessages(platform::WM_FORM_CLOSED).size(), c.closed ? 1 : 0) << c.name;
        if (!c.closed) {
            // A refused close must leave both datasets open, each with its unsent row, including
            // cds1 after Ok was given for it. No dataset may therefore be closed before the last
            // question is answered.
            EXPECT_TRUE(f->cds1->isActive() && f->cds1->changeCount() == 1) << c.name;
            EXPECT_TRUE(f->cds2->isActive() && f->cds2->changeCount() == 1) << c.name;
            // A form that stayed open is freed here, because the next create would overwrite the
            // only pointer to it.
            delete f;
        }
    }
}

TEST_F(BasicFormTest, QuietCloseAsksNothingAndActivationOnlyCallsTheHook)
{
    TestForm *f = create();
    f->SetCurrentView(f->view1);
    change(f->cds1);
    // May live on the stack because sendEvent delivers it at once and takes no ownership;
    // postEvent would need a heap object.
    QEvent quiet(platform::WM_FORM_CLOSE_QUIET);
    QCoreApplication::sendEvent(f, &quiet);
    EXPECT_TRUE(f->CloseQuietly);
    EXPECT_TRUE(f->isVisible()) << "the message closes nothing";

    host.clearRecords();
    f->FormActivate();
    // In quiet mode the activation message is held back, but the host still gets the grid for its
    // search.
    EXPECT_TRUE(host.formMessages(platform::WM_FORM_ACTIVATED).isEmpty());
    EXPECT_EQ(host.resetSearchCalls(), QList<QObject *>{f->view1->DataViewGrid});

    // cds1 still holds an unsent row, so only the quiet flag can explain that no question appears.
    EXPECT_TRUE(closeAndSettle());
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_TRUE(form.isNull());
}

TEST_F(BasicFormTest, ActivationTellsTheHostAndHandsItTheGrid)
{
    TestForm *f = create();
    host.clearRecords();
    f->FormActivate();
    ASSERT_EQ(host.formMessages(platform::WM_FORM_ACTIVATED).size(), 1);
    // No view has been chosen yet, and the host is told so with a null grid rather than not being
    // called.
    EXPECT_EQ(host.resetSearchCalls(), QList<QObject *>{nullptr});

    // Becoming the active window of the host's area activates the form.
    TestForm other;
    other.FormCreate();
    other.show();
    // Another window must be active first; otherwise activating f would be no change and would
    // send nothing.
    host.mdiArea()->setActiveSubWindow(&other);
    // Drops what the creation and activation of the other form recorded, so that exactly one
    // message can be expected.
    host.clearRecords();
    host.mdiArea()->setActiveSubWindow(f);
    ASSERT_EQ(host.formMessages(platform::WM_FORM_ACTIVATED).size(), 1);
    EXPECT_EQ(host.formMessages(platform::WM_FORM_ACTIVATED)[0].form, f);
}

TEST_F(BasicFormTest, SearchHookOnViewChanges)
{
    TestForm *f = create();
    host.clearRecords();
    f->SetCurrentView(f->view1);
    // Setting the same view again must not call the host: four calls here lead to three records.
    // Going to null counts as a change and passes a null grid.
    f->SetCurrentView(f->view1);
    f->SetCurrentView(f->view2);
    f->SetCurrentView(nullptr);
    EXPECT_EQ(host.resetSearchCalls(),
              (QList<QObject *>{f->view1->DataViewGrid, f->view2->DataViewGrid, nullptr}));

    QPushButton button;
    host.clearRecords();
    // Sets several values at once but calls the host a single time, so it never sees a
    // half-updated context.
    f->SetWorkContext(f->view2, f->cds2, &button, 0);
    EXPECT_EQ(f->CurrentView, f->view2);
    EXPECT_EQ(f->CurrentDataSet, f->cds2);
    EXPECT_EQ(f->QueryButton, &button);
    EXPECT_EQ(host.resetSearchCalls().size(), 1);
    // The host reads the context by name from the form object it is handed.
    EXPECT_EQ(f->property("CurrentView").value<QObject *>(), f->view2);
    EXPECT_EQ(f->property("CurrentDataSet").value<QObject *>(), f->cds2);
    EXPECT_EQ(f->property("QueryButton").value<QObject *>(), &button);
    EXPECT_EQ(f->property("ContextNumber").toInt(), 0);
}

// Each of the first three characters sets its own flag, and only '1' turns it on. Missing
// characters count as off and a fourth is ignored: "0110" gives off, on, on.
TEST_F(BasicFormTest, FlagCodes)
{
    struct Case { QString code; bool f1, f2, f3; };
    const Case cases[] = {
        {QStringLiteral("101"), true, false, true}, {QStringLiteral("1"), true, false, false},
        {QStringLiteral("000"), false, false, false}, {QString(), false, false, false},
        {QStringLiteral("0110"), false, true, true}, {QStringLiteral("x1y"), false, true, false},
    };
    // One form serves all rows, so each code must also clear old flags: "1" after "101" has to
    // turn Flag3 off.
    Tfrm_Basic f;
    for (const Case &c : cases) {
        f.SetFlagCode(c.code);
        EXPECT_EQ(f.Flag1, c.f1) << c.code.toStdString();
        EXPECT_EQ(f.Flag2, c.f2) << c.code.toStdString();
        EXPECT_EQ(f.Flag3, c.f3) << c.code.toStdString();
    }
}

TEST_F(BasicFormTest, EnterMovesTheFocusUnlessAModifierIsHeld)
{
    TestForm *f = create();
    host.activateWindow();
    f->edit1->setFocus();
    // Keyboard focus exists only in an active window, so the test waits for it before it sends
    // keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->edit1));
    QTest::keyClick(f->edit1, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), f->edit1);
    QTest::keyClick(f->edit1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), f->edit1);
    QTest::keyClick(f->edit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f->edit2);
    // The Enter key of the number pad carries KeypadModifier, which must not count as a held
    // modifier.
    QTest::keyClick(f->edit2, Qt::Key_Enter, Qt::KeypadModifier);
    // edit2 is the last edit, so only leaving it is checked, not where the focus goes.
    EXPECT_NE(QApplication::focusWidget(), f->edit2);
}

TEST_F(BasicFormTest, FormsKeepTheConnectionTheyWereCreatedWith)
{
    TestForm *f = create();
    // Brings a second connection; binding it affects forms created from then on, while f keeps its
    // own.
    GridTestData later;
    dm_BasicData->BindConnection(later.connection.get());
    EXPECT_EQ(dm_BasicData->comm->remoteServer(), later.connection.get());
    EXPECT_EQ(f->cds1->remoteServer(), data.connection.get());
    // Not stored in the fixture, which still holds f, so this form is deleted by hand below.
    auto *g = CreateForm<TestForm>();
    EXPECT_EQ(g->cds1->remoteServer(), later.connection.get());
    delete g;
}

TEST_F(BasicFormTest, DestructionClosesTheDatasets)
{
    TestForm *f = create();
    data.open(*f->cds1);
    // Called directly, so the dataset can be examined while the form object still exists; TearDown
    // deletes the form afterwards.
    f->FormDestroy();
    EXPECT_FALSE(f->cds1->isActive());
}

TEST_F(BasicFormTest, BootFormAttachesItsStorageToTheSettingsFile)
{
    // The global pointer is set to this object before the form is created, because the creation
    // step picks it up from there, and is reset before the object goes out of scope.
    platform::IniStorageManager storage;
    ::IniStorageManager = &storage;
    auto *boot = CreateForm<Tfrm_BasicBoot>();
    form = boot;
    EXPECT_EQ(boot->windowTitle(), QStringLiteral("frm_BasicBoot"));
    EXPECT_EQ(boot->Prop->storageManager(), &storage);
    // Creation only attaches the storage: it stays inactive and names no properties to keep.
    EXPECT_FALSE(boot->Prop->isActive());
    EXPECT_TRUE(boot->Prop->storedProperties().isEmpty());
    ASSERT_EQ(host.formMessages(platform::WM_FORM_CREATED).size(), 1);
    ::IniStorageManager = nullptr;
}

} // namespace
