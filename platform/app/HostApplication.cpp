#include "platform/app/HostApplication.h"

#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/text/ChineseFont.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace platform {

HostApplication::HostApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Han characters in Simplified Chinese forms whatever the locale, and Qt's own texts
    // (standard buttons, dialogs) in Chinese.
    setFont(WithChineseFallback(font()));
    InstallChineseQtTexts(this);
}

HostApplication::~HostApplication() = default;

void InstallChineseQtTexts(QCoreApplication *app)
{
    auto *translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    // Our handlers catch at their own boundary; what still arrives here has already skipped
    // Qt's clean-ups. It is only logged: a modal box inside event delivery would run a nested
    // loop on top of the broken frames.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        try {
            qWarning("notice: error escaped an event handler (event %d, receiver %s): %s", int(event->type()),
                     receiver ? receiver->metaObject()->className() : "none",
                     qUtf8Printable(ExceptionMessage(std::current_exception())));
        } catch (...) {
            std::fputs("notice: 事件处理中出现未捕获的错误，已忽略：请把此情况报告给系统管理员\n", stderr);
        }
    }
    return false;
}

void ShowErrorMessage(const QString &message)
{
    QString caption = QGuiApplication::applicationDisplayName();
    if (caption.isEmpty())
        caption = QCoreApplication::applicationName();
    ShowMessage(message, caption, MessageIcon::Error);
}

void ShowErrorMessageQueued(const QString &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [message] {
            try {
                ShowErrorMessage(message);
            } catch (...) {
                qWarning("%s", qUtf8Printable(message));
            }
        },
        Qt::QueuedConnection);
}

void ShowException(std::exception_ptr error)
{
    const QString message = ExceptionMessage(error);
    try {
        ShowErrorMessage(message);
    } catch (...) {
        // A failing error display must not raise a second error out of the first one.
        qWarning("%s", qUtf8Printable(message));
    }
}

} // namespace platform
