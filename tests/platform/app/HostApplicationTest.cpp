#include "platform/app/HostApplication.h"
#include "platform/core/Exception.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

const QEvent::Type kThrowing = QEvent::Type(QEvent::User + 71);
const QEvent::Type kPlain = QEvent::Type(QEvent::User + 72);

// Throws out of event(), as a handler that is not guarded would.
class Unguarded : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == kThrowing)
            throw platform::Exception(QStringLiteral("未捕获的错误"));
        if (event->type() == kPlain) {
            ++delivered;
            return true;
        }
        return QObject::event(event);
    }
    int delivered = 0;
};

QStringList g_warnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

// The last resort: an error that escaped event delivery is logged, no box opens, and the
// application goes on delivering events.
TEST(HostApplicationNotify, AnEscapedErrorIsOnlyLoggedAndDeliveryGoesOn)
{
    ASSERT_NE(qobject_cast<platform::HostApplication *>(QCoreApplication::instance()), nullptr);
    MessageRecorder boxes;
    Unguarded receiver;
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    QEvent throwing(kThrowing);
    const bool handled = QCoreApplication::sendEvent(&receiver, &throwing);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(handled);
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("未捕获的错误"))) << g_warnings[0].toStdString();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(boxes.asked.isEmpty());

    QCoreApplication::postEvent(&receiver, new QEvent(kPlain));
    QCoreApplication::sendPostedEvents(&receiver, kPlain);
    EXPECT_EQ(receiver.delivered, 1);
}

TEST(StandardErrorDisplay, ShowsTheMessageInAnErrorBoxCaptionedWithTheApplication)
{
    MessageRecorder boxes;
    const QString savedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("站点客户端"));
    platform::ShowException(std::make_exception_ptr(platform::DatabaseError(QStringLiteral("查询失败，表或视图不存在：请联系系统管理员检查数据库"))));
    platform::ShowErrorMessageQueued(QStringLiteral("稍后显示"));
    ASSERT_EQ(boxes.asked.size(), 1);
    ASSERT_TRUE(boxes.waitFor(2));
    QGuiApplication::setApplicationDisplayName(savedName);
    ASSERT_EQ(boxes.asked.size(), 2);
    for (const auto &box : boxes.asked) {
        EXPECT_EQ(box.caption, QStringLiteral("站点客户端"));
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("查询失败，表或视图不存在：请联系系统管理员检查数据库"));
    EXPECT_EQ(boxes.asked[1].text, QStringLiteral("稍后显示"));
}

} // namespace
