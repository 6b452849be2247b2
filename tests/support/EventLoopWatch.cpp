#include "support/EventLoopWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Counts the events other than timers' that objects of this thread receive.
class EventCounter : public QObject
{
public:
    struct Receiver
    {
        int count = 0;
        QString name;
    };

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Timer || watched == ticker)
            return false;
        lastEvent.restart();
        Receiver &receiver = receivers[{watched, int(type)}];
        if (receiver.count++ == 0)
            receiver.name = describe(watched);
        if (onEvent)
            onEvent();
        return false;
    }

    // Receivers of the same kind and place together, most events first.
    QString report() const
    {
        QHash<QString, int> byKind;
        for (auto it = receivers.cbegin(); it != receivers.cend(); ++it) {
            const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(it.key().second);
            byKind[QStringLiteral("%1 (%2)").arg(it.value().name, type ? QString::fromLatin1(type)
                                                                          : QString::number(it.key().second))] +=
                it.value().count;
        }
        QList<QPair<int, QString>> lines;
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            lines.append({it.value(), it.key()});
        std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (qsizetype i = 0; i < lines.size() && i < 8; ++i)
            out << QStringLiteral("%1 × %2").arg(lines[i].first).arg(lines[i].second);
        return out.join(QStringLiteral("; "));
    }

    // Class and object name of the object and of its parents, innermost first.
    static QString describe(const QObject *object)
    {
        QStringList parts;
        for (int depth = 0; object && depth < 3; object = object->parent(), ++depth) {
            const QString name = object->objectName();
            parts << QString::fromLatin1(object->metaObject()->className())
                         + (name.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(name));
        }
        return parts.join(QStringLiteral(" in "));
    }

    QObject *ticker = nullptr;
    std::function<void()> onEvent;
    QElapsedTimer lastEvent;
    QHash<QPair<QObject *, int>, Receiver> receivers;
};

} // namespace

QString WatchEventLoop(int limitMs, int quietMs)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return QString();
    EventCounter counter;
    QEventLoop loop;
    QTimer ticker;
    counter.ticker = &ticker;
    QElapsedTimer clock;
    clock.start();
    counter.lastEvent.start();
    bool busy = false;
    auto check = [&] {
        if (counter.lastEvent.elapsed() >= quietMs) {
            loop.quit();
        } else if (clock.elapsed() >= limitMs) {
            busy = true;
            loop.quit();
        }
    };
    // A loop of posted events may never let the ticker run: the count checks the clock too.
    counter.onEvent = [&] {
        if (!busy && clock.elapsed() >= limitMs) {
            busy = true;
            loop.quit();
        }
    };
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &loop, check);
    app->installEventFilter(&counter);
    ticker.start();
    loop.exec();
    app->removeEventFilter(&counter);
    return busy ? counter.report() : QString();
}

void ExpectEventLoopSettles(const char *where, int limitMs)
{
    const QString busy = WatchEventLoop(limitMs);
    if (!busy.isEmpty())
        ADD_FAILURE() << "the event loop is still busy " << limitMs << " ms after " << where
                      << "; what kept receiving events: " << busy.toStdString();
}
