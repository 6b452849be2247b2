#include "platform/app/Screen.h"
#include "platform/core/MessageBox.h"
#include "support/TestHost.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

// The names the version script exports.
QSet<QString> mapNames()
{
    QFile file(QStringLiteral(NOTICE_EXPORT_MAP));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype global = text.indexOf(QStringLiteral("global:"));
    const qsizetype local = text.indexOf(QStringLiteral("local:"));
    QSet<QString> names;
    static const QRegularExpression name(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*;"));
    auto it = name.globalMatch(text.mid(global + 7, local - global - 7));
    while (it.hasNext())
        names.insert(it.next().captured(1));
    return names;
}

TEST(SharedLibrary, ExportsOnlyTheNamesOfTheMap)
{
    const QSet<QString> expected = mapNames();
    ASSERT_TRUE(expected.contains(QStringLiteral("exec")));

    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(NOTICE_LIBRARY_FILE)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QSet<QString> exported;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "address type name"; a version node is listed with type A.
        if (parts.size() == 3 && parts[1] != QStringLiteral("A"))
            exported.insert(parts[2].section(QLatin1Char('@'), 0, 0));
    }
    EXPECT_EQ(exported, expected);
}

using ExecFunction = void (*)(QApplication *, platform::Screen *, const intptr_t *, int, const char *);

TEST(SharedLibrary, LoadsIntoTheHostAndAnswersExec)
{
    MessageRecorder boxes;
    QList<platform::MessageRequest> &messages = boxes.asked;
    TestHost host;
    host.addDataSet(QStringLiteral("loginSiteOwner"));   // "site" is missing

    QLibrary library(QStringLiteral(NOTICE_LIBRARY_FILE));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    // Library start ran on load, inside dlopen, and opened no box.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(messages.isEmpty());

    auto exec = reinterpret_cast<ExecFunction>(library.resolve("exec"));
    ASSERT_NE(exec, nullptr);
    platform::Screen screen;
    const intptr_t params[] = {0};
    // The first exec shows the missing dataset in the standard error display, once, before it
    // answers the request.
    const char *const names[] = {"frm_Unknown000", "frm_Unknown000", "", nullptr};
    for (size_t i = 0; i < std::size(names); ++i) {
        messages.clear();
        exec(qApp, &screen, params, 0, names[i]);
        const bool first = i == 0;
        ASSERT_EQ(messages.size(), first ? 2 : 1);
        if (first) {
            EXPECT_EQ(messages[0].text, QStringLiteral("全局数据集\"site\"不存在！"));
            EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
            EXPECT_NE(messages[0].caption, QStringLiteral("DLL调用"));
        }
        EXPECT_EQ(messages.last().text, QStringLiteral("详细：此窗体不存在！"));
        EXPECT_EQ(messages.last().caption, QStringLiteral("DLL调用"));
        EXPECT_EQ(messages.last().icon, platform::MessageIcon::Error);
    }
    EXPECT_TRUE(library.unload());
}

} // namespace
