/*
 * Checks that exceptions escaping from signal handlers and guarded calls end up as message boxes
 * instead of travelling on through Qt. Handlers are attached with platform::Connect and plain
 * functions run through RunGuarded, and MessageRecorder collects the boxes asked for. Reports
 * arrive through the event loop after the failing call has returned, so the tests wait for the
 * recorder, or send the posted events, before they count. The last test is a plain table of escape
 * buttons.
 */
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "support/MessageRecorder.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The signal needs moc, which is why the generated source is included at the end.
class Sender : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void fired(int number, const QString &text);
};

class Receiver : public QObject
{
public:
    // The number is stored before the throw, so the list shows that the handler was called even
    // when it failed. It takes just the first of the signal's two arguments.
    void take(int number) { numbers << number; if (number < 0) throw platform::Exception(QStringLiteral("负数")); }
    QList<int> numbers;
};

TEST(GuardedConnect, AThrowingButtonHandlerIsReportedOnceAndTheButtonKeepsWorking)
{
    MessageRecorder boxes;
    QPushButton button(QStringLiteral("发送"));
    button.setObjectName(QStringLiteral("Button1"));
    int clicks = 0;
    platform::Connect(&button, &QPushButton::clicked, &button, [&clicks] {
        // The first click alone throws, so the second can show that the connection and the button
        // outlived the error.
        if (++clicks == 1)
            throw platform::DatabaseError(QStringLiteral("表不存在"));
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    // Reported after the click has been handled, not inside it.
    EXPECT_TRUE(boxes.asked.isEmpty());
    // The button has finished its release handling. An exception passing through it could have
    // left it pressed.
    EXPECT_FALSE(button.isDown());
    ASSERT_TRUE(boxes.waitFor(1));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("表不存在"));
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // Delivers anything still queued, so that a second report of the first error would be counted
    // here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.asked.size(), 1);
}

TEST(GuardedConnect, EveryHandlerOfTheSignalRunsAndEachErrorIsReported)
{
    MessageRecorder boxes;
    Sender sender;
    Receiver receiver;
    QStringList texts;
    platform::Connect(&sender, &Sender::fired, &receiver, &Receiver::take);
    platform::Connect(&sender, &Sender::fired, &receiver, [&texts](int, const QString &text) { texts << text; });
    platform::Connect(&sender, &Sender::fired, &receiver, [](int number) {
        if (number < 0)
            throw std::runtime_error("out of range");
    });

    // -1 makes the first and third handlers throw while the one between them still gets its text.
    // 2 passes through all three.
    Q_EMIT sender.fired(-1, QStringLiteral("一"));
    Q_EMIT sender.fired(2, QStringLiteral("二"));
    EXPECT_EQ(receiver.numbers, (QList<int>{-1, 2}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    ASSERT_TRUE(boxes.waitFor(2));
    ASSERT_EQ(boxes.asked.size(), 2);
    // The reports keep the order in which the handlers failed, which is the order of connecting.
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("负数"));
    EXPECT_EQ(boxes.asked[1].text, QStringLiteral("out of range"));
}

TEST(GuardedConnect, TheConnectionEndsWithItsContext)
{
    MessageRecorder boxes;
    Sender sender;
    int calls = 0;
    {
        // The context dies at the end of this block, so the emission inside it counts and the one
        // after it does not.
        QObject context;
        platform::Connect(&sender, &Sender::fired, &context, [&calls] { ++calls; });
        Q_EMIT sender.fired(1, QString());
    }
    Q_EMIT sender.fired(2, QString());
    EXPECT_EQ(calls, 1);
}

TEST(RunGuarded, AnswersWhetherItRanThroughAndReportsWhatItCaught)
{
    MessageRecorder boxes;
    struct Case
    {
        const char *name;
        std::function<void()> body;
        bool ran;
        // Null means that no box is expected.
        const char *message;
    };
    const Case cases[] = {
        {"nothing thrown", [] {}, true, nullptr},
        {"ordinary error", [] { throw platform::Exception(QStringLiteral("详细：出错")); }, false, "详细：出错"},
        {"standard error", [] { throw std::logic_error("logic"); }, false, "logic"},
        {"anything else", [] { throw 42; }, false, "未知错误。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all cases, so the box of the previous case has to go first.
        boxes.asked.clear();
        EXPECT_EQ(platform::RunGuarded(c.body), c.ran);
        if (!c.message) {
            // Without this, a report that was queued by mistake would go unnoticed.
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(boxes.asked.isEmpty());
            continue;
        }
        ASSERT_TRUE(boxes.waitFor(1));
        ASSERT_EQ(boxes.asked.size(), 1);
        EXPECT_EQ(boxes.asked[0].text, QString::fromUtf8(c.message));
    }
}

TEST(ReportError, FromAWorkerThreadTheBoxOpensOnTheUserInterfaceThread)
{
    QThread *boxThread = nullptr;
    MessageRecorder boxes;
    const auto previous = platform::SetMessageHandler([&](const platform::MessageRequest &request) {
        boxThread = QThread::currentThread();
        boxes.asked << request;
        return QMessageBox::Ok;
    });
    std::unique_ptr<QThread> worker(QThread::create([] {
        platform::RunGuarded([] { throw platform::Exception(QStringLiteral("上传失败")); });
    }));
    worker->start();
    // Blocks this thread without running its events. If reporting made the worker wait for the
    // box, the worker could not finish and this would time out after ten seconds.
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(boxes.waitFor(1));
    EXPECT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxThread, QThread::currentThread());
    // The handler above refers to local variables and must not stay installed after they are gone.
    platform::SetMessageHandler(previous);
}

TEST(MessageBox, EscapeButtonOfEachButtonSet)
{
    using B = QMessageBox;
    // Cancel wins where it is offered, then No, and a lone Ok serves as its own way out. Yes with
    // Retry has no button that declines, so the answer is NoButton.
    const struct
    {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton escape;
    } cases[] = {
        {B::Ok, B::Ok},
        {B::Ok | B::Cancel, B::Cancel},
        {B::Yes | B::No, B::No},
        {B::Yes | B::No | B::Cancel, B::Cancel},
        {B::Yes | B::Retry, B::NoButton},
        {B::NoButton, B::NoButton},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::EscapeButton(c.buttons), c.escape) << c.buttons.toInt();
}

} // namespace

#include "GuardTest.moc"
