#include "platform/ftp/FtpClient.h"

#include "platform/core/Exception.h"
#include "support/TestFtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using platform::FtpClient;

namespace {

QByteArray EveryByte(int rounds)
{
    QByteArray data;
    for (int r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b)
            data.append(char(b));
    return data;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// The message of the platform::Exception fn throws; "<none>" when it throws none.
template <typename Fn>
QString FailureOf(Fn fn)
{
    try {
        fn();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QStringLiteral("<none>");
}

// The failure fn throws, as the client reports it.
template <typename Fn>
std::optional<platform::FtpError> FtpFailureOf(Fn fn)
{
    try {
        fn();
    } catch (const platform::FtpError &e) {
        return e;
    }
    return std::nullopt;
}

// Collects the trace of every client while it lives.
struct TraceRecorder
{
    TraceRecorder()
    {
        FtpClient::setTraceHandler([this](const QString &line) {
            std::lock_guard lock(mutex);
            lines << line;
        });
    }
    ~TraceRecorder() { FtpClient::setTraceHandler({}); }
    QStringList commands()
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String("> ")))
                out << line.mid(2);
        return out;
    }
    std::mutex mutex;
    QStringList lines;
};

class FtpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = TestFtp();
        if (!server)
            GTEST_SKIP() << "no FTP server";
        ASSERT_TRUE(local.isValid());
        base = server->newFolder(QStringLiteral("client-"));
    }

    void configure(FtpClient &client, int port = 0)
    {
        client.setHost(server->host);
        client.setPort(port ? port : server->port);
        client.setUser(server->user);
        client.setPassword(server->password);
    }

    QString localFile(const QString &name, const QByteArray &data)
    {
        const QString path = local.filePath(name);
        WriteAll(path, data);
        return path;
    }

    std::optional<TestFtpServer> server;
    QTemporaryDir local;
    QString base;
};

TEST_F(FtpClientTest, StoresAndRetrievesEveryByteValueInFoldersWithSpacesAndChineseNames)
{
    FtpClient client;
    configure(client);
    client.connectToServer();
    EXPECT_TRUE(client.isConnected());
    client.changeDir(base);
    const QString folder = QStringLiteral("附件 目录");
    client.makeDir(folder);
    client.changeDir(folder);
    EXPECT_EQ(client.currentDir(), QStringLiteral("/") + base + QStringLiteral("/附件 目录"));

    const QByteArray data = EveryByte(40);
    client.put(localFile(QStringLiteral("in.bin"), data), QStringLiteral("资料 1.rar"));
    EXPECT_EQ(ReadAll(server->diskPath(base + QStringLiteral("/附件 目录/资料 1.rar"))), data);
    EXPECT_EQ(client.size(QStringLiteral("资料 1.rar")), data.size());

    const QString back = local.filePath(QStringLiteral("back.bin"));
    client.get(QStringLiteral("资料 1.rar"), back);
    EXPECT_EQ(ReadAll(back), data);
    client.disconnect();
    EXPECT_FALSE(client.isConnected());
}

TEST_F(FtpClientTest, StoreReplacesAnExistingFileAndTakesEmptyFiles)
{
    WriteAll(server->diskPath(base + QStringLiteral("/a.doc")), QByteArray(10000, 'x'));
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    client.put(localFile(QStringLiteral("small"), "new"), QStringLiteral("a.doc"));
    EXPECT_EQ(ReadAll(server->diskPath(base + QStringLiteral("/a.doc"))), QByteArray("new"));
    client.put(localFile(QStringLiteral("empty"), QByteArray()), QStringLiteral("b.doc"));
    EXPECT_TRUE(QFileInfo::exists(server->diskPath(base + QStringLiteral("/b.doc"))));
    EXPECT_EQ(QFileInfo(server->diskPath(base + QStringLiteral("/b.doc"))).size(), 0);
    const QString back = local.filePath(QStringLiteral("b.back"));
    client.get(QStringLiteral("b.doc"), back);
    EXPECT_TRUE(QFileInfo::exists(back));
    EXPECT_EQ(QFileInfo(back).size(), 0);
}

TEST_F(FtpClientTest, StoreGoesToATemporaryNameThatIsRenamedOnceTheServersSizeMatches)
{
    TraceRecorder trace;
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    const QByteArray data = EveryByte(20);
    client.put(localFile(QStringLiteral("in.bin"), data), QStringLiteral("{ID}.doc"));
    EXPECT_EQ(ReadAll(server->diskPath(base + QStringLiteral("/{ID}.doc"))), data);
    EXPECT_EQ(QDir(server->diskPath(base)).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("{ID}.doc")});
    const QString folder = QStringLiteral("/") + base + QLatin1Char('/');
    QStringList steps;
    for (const QString &command : trace.commands())
        if (command.startsWith(QLatin1String("STOR")) || command.startsWith(QLatin1String("SIZE"))
            || command.startsWith(QLatin1String("RN")))
            steps << command;
    EXPECT_EQ(steps, (QStringList{QStringLiteral("STOR .{ID}.doc.part"), QStringLiteral("SIZE .{ID}.doc.part"),
                                  QStringLiteral("RNFR ") + folder + QStringLiteral(".{ID}.doc.part"),
                                  QStringLiteral("RNTO ") + folder + QStringLiteral("{ID}.doc")}));
}

// The file on the server loses bytes between the transfer's end and the size check.
TEST_F(FtpClientTest, ASizeThatDiffersFromTheLocalFileRemovesTheTemporaryFileAndKeepsTheOldOne)
{
    WriteAll(server->diskPath(base + QStringLiteral("/a.doc")), "old");
    const QString partial = server->diskPath(base + QStringLiteral("/.a.doc.part"));
    bool stored = false;
    FtpClient::setTraceHandler([&](const QString &line) {
        if (line.startsWith(QLatin1String("< 226")) && !stored) {
            stored = true;
            QFile file(partial);
            if (file.open(QIODevice::ReadWrite))
                file.resize(3);
        }
    });
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    const auto failure = FtpFailureOf([&] { client.put(localFile(QStringLiteral("in.bin"), EveryByte(4)), QStringLiteral("a.doc")); });
    FtpClient::setTraceHandler({});
    EXPECT_TRUE(stored);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), platform::FtpError::Kind::Incomplete);
    EXPECT_EQ(failure->message(), QStringLiteral("服务器收到 3 字节，本地文件是 1024 字节，文件没有完整上传"));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(ReadAll(server->diskPath(base + QStringLiteral("/a.doc"))), QByteArray("old"));
    EXPECT_TRUE(client.isConnected());
}

TEST_F(FtpClientTest, TemporaryNamesAreMarkedAtBothEnds)
{
    struct Case
    {
        QString name;
        bool partial;
    };
    const Case cases[] = {
        {FtpClient::partialName(QStringLiteral("{ID}.doc")), true},
        {QStringLiteral(".{ID}.doc.part"), true},
        {QStringLiteral("{ID}.doc"), false},
        {QStringLiteral("{ID}.part"), false},   // a user's file of that kind, stored
        {QStringLiteral(".part"), false},
        {QStringLiteral(".{ID}.doc"), false},
    };
    EXPECT_EQ(FtpClient::partialName(QStringLiteral("{ID}.doc")), QStringLiteral(".{ID}.doc.part"));
    for (const Case &c : cases)
        EXPECT_EQ(FtpClient::isPartialName(c.name), c.partial) << c.name.toStdString();
}

TEST_F(FtpClientTest, RemoveDeletesAFileOfTheFolderOnly)
{
    QDir(server->diskPath(base)).mkpath(QStringLiteral("sub"));
    WriteAll(server->diskPath(base + QStringLiteral("/资料 1.rar")), "x");
    WriteAll(server->diskPath(base + QStringLiteral("/keep.doc")), "k");
    TraceRecorder trace;
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base + QStringLiteral("/sub"));
    for (const QString &name : {QStringLiteral("../keep.doc"), QStringLiteral(".."), QStringLiteral("/keep.doc"),
                                QStringLiteral("a\\b"), QString()})
        EXPECT_NE(FailureOf([&] { client.remove(name); }), QStringLiteral("<none>")) << name.toStdString();
    for (const QString &command : trace.commands())
        EXPECT_FALSE(command.startsWith(QLatin1String("DELE"))) << command.toStdString();
    client.changeDir(QStringLiteral(".."));
    client.remove(QStringLiteral("资料 1.rar"));
    EXPECT_FALSE(QFileInfo::exists(server->diskPath(base + QStringLiteral("/资料 1.rar"))));
    EXPECT_TRUE(FailureOf([&] { client.remove(QStringLiteral("资料 1.rar")); }).startsWith(QLatin1String("550")));
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(QFileInfo::exists(server->diskPath(base + QStringLiteral("/keep.doc"))));
}

TEST_F(FtpClientTest, ListGivesFilesAndFoldersWithSizeAndTimeAndLeavesOutUnusableNames)
{
    const QDir dir(server->diskPath(base));
    dir.mkpath(QStringLiteral("2024-03-09"));
    const QDateTime when(QDate(2024, 3, 9), QTime(10, 20, 30), QTimeZone::utc());
    for (const QString &name : {QStringLiteral("资料 1.rar"), QStringLiteral(".{ID}.doc.part"), QStringLiteral("a\\b")}) {
        WriteAll(dir.filePath(name), "12345");
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    QList<FtpClient::Entry> entries = client.list();
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    QStringList names;
    for (const FtpClient::Entry &entry : entries)
        names << entry.name;
    ASSERT_EQ(names, (QStringList{QStringLiteral(".{ID}.doc.part"), QStringLiteral("2024-03-09"), QStringLiteral("资料 1.rar")}));
    EXPECT_FALSE(entries[0].folder);
    EXPECT_TRUE(entries[1].folder);
    EXPECT_FALSE(entries[2].folder);
    EXPECT_EQ(entries[2].size, 5);
    EXPECT_EQ(entries[2].modified, when);
    client.changeDir(QStringLiteral("2024-03-09"));
    EXPECT_TRUE(client.list().isEmpty());
}

TEST_F(FtpClientTest, PathsWithBackslashesAndAbsolutePathsUseSlashesOnTheWire)
{
    QDir(server->diskPath(base)).mkpath(QStringLiteral("x/y"));
    TraceRecorder trace;
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base + QStringLiteral("\\x\\"));
    client.changeDir(QStringLiteral("y"));
    EXPECT_EQ(client.currentDir(), QStringLiteral("/") + base + QStringLiteral("/x/y"));
    client.changeDir(QStringLiteral("/") + base);
    EXPECT_EQ(client.currentDir(), QStringLiteral("/") + base);
    const QStringList commands = trace.commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("CWD /") + base + QStringLiteral("/x/y"))) << commands.join('\n').toStdString();
    for (const QString &command : commands)
        EXPECT_FALSE(command.contains(QLatin1Char('\\'))) << command.toStdString();
}

TEST_F(FtpClientTest, RefusedFolderChangeKeepsTheConnectionAndTheFolder)
{
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    const auto missing = FtpFailureOf([&] { client.changeDir(QStringLiteral("missing")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), platform::FtpError::Kind::Refused);
    EXPECT_TRUE(missing->message().startsWith(QLatin1String("550"))) << missing->message().toStdString();
    EXPECT_EQ(missing->reply(), missing->message());
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.currentDir(), QStringLiteral("/") + base);
    client.makeDir(QStringLiteral("made"));
    EXPECT_TRUE(QFileInfo(server->diskPath(base + QStringLiteral("/made"))).isDir());
    EXPECT_TRUE(FailureOf([&] { client.makeDir(QStringLiteral("made")); }).startsWith(QLatin1String("550")));
}

TEST_F(FtpClientTest, WrongPasswordCarriesTheServersReplyAndNeverThePassword)
{
    TraceRecorder trace;
    FtpClient client;
    configure(client);
    const QString wrong = QStringLiteral("wrong-") + server->password;
    client.setPassword(wrong);
    const auto failure = FtpFailureOf([&] { client.connectToServer(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), platform::FtpError::Kind::LoginRefused);
    EXPECT_TRUE(failure->reply().startsWith(QLatin1String("530"))) << failure->reply().toStdString();
    EXPECT_TRUE(failure->message().contains(failure->reply()));
    EXPECT_FALSE(failure->message().contains(wrong));
    EXPECT_FALSE(client.isConnected());
    std::lock_guard lock(trace.mutex);
    EXPECT_TRUE(trace.lines.contains(QStringLiteral("> PASS ****")));
    for (const QString &line : trace.lines)
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
}

TEST_F(FtpClientTest, FailuresNameNeitherHostNorPort)
{
    using Kind = platform::FtpError::Kind;
    struct Case
    {
        const char *name;
        QString host;
        int port;
        Kind kind;
    };
    // Nothing serves port 1 on loopback in the test run.
    const Case cases[] = {
        {"closed_port", QStringLiteral("127.0.0.1"), 1, Kind::Unreachable},
        {"url_in_host", QStringLiteral("127.0.0.1/x?y"), 21, Kind::BadHost},
        {"empty_host", QString(), 21, Kind::NoHost},
        {"port_out_of_range", QStringLiteral("127.0.0.1"), 70000, Kind::BadPort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpClient client;
        configure(client);
        client.setHost(c.host);
        client.setPort(c.port);
        const auto failure = FtpFailureOf([&] { client.connectToServer(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_FALSE(failure->message().contains(QLatin1String("127.0.0.1"))) << failure->message().toStdString();
        EXPECT_FALSE(client.isConnected());
    }
}

TEST_F(FtpClientTest, NamesThatWouldSplitACommandAreRefused)
{
    TraceRecorder trace;
    FtpClient client;
    configure(client);
    client.connectToServer();
    client.changeDir(base);
    for (const QString &name : {QStringLiteral("a\r\nDELE x"), QStringLiteral("b\nRMD y"), QString::fromUtf8("c\0d", 3)}) {
        EXPECT_NE(FailureOf([&] { client.makeDir(name); }), QStringLiteral("<none>"));
        EXPECT_NE(FailureOf([&] { client.changeDir(name); }), QStringLiteral("<none>"));
        EXPECT_NE(FailureOf([&] { client.put(localFile(QStringLiteral("f"), "1"), name); }), QStringLiteral("<none>"));
        EXPECT_NE(FailureOf([&] { client.remove(name); }), QStringLiteral("<none>"));
    }
    for (const QString &command : trace.commands()) {
        EXPECT_FALSE(command.startsWith(QLatin1String("DELE")));
        EXPECT_FALSE(command.startsWith(QLatin1String("RMD")));
    }
    EXPECT_TRUE(QDir(server->diskPath(base)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(FtpClientTest, ProgressRisesToTheTotal)
{
    const QByteArray data = EveryByte(4096);   // 1 MB
    FtpClient client;
    configure(client);
    std::vector<std::pair<qint64, qint64>> seen;
    client.setProgressHandler([&](qint64 done, qint64 total) { seen.emplace_back(done, total); });
    client.connectToServer();
    client.changeDir(base);
    client.put(localFile(QStringLiteral("big"), data), QStringLiteral("big.rar"));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(qint64(0), qint64(data.size())));
    EXPECT_EQ(seen.back(), std::make_pair(qint64(data.size()), qint64(data.size())));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].first, seen[i - 1].first);
}

// The throttled port moves 64 KB a second: a 4 MB file takes a minute unless aborted.
TEST_F(FtpClientTest, AbortFromAnotherThreadEndsARunningTransfer)
{
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "store" : "retrieve");
        const QByteArray data = EveryByte(16384);
        WriteAll(server->diskPath(base + QStringLiteral("/slow.bin")), data);
        FtpClient client;
        configure(client, server->throttledPort);
        std::atomic<qint64> moved{0};
        client.setProgressHandler([&](qint64 done, qint64) { moved = done; });
        client.connectToServer();
        client.changeDir(base);
        const QString source = localFile(QStringLiteral("slow.src"), data);
        const QString target = local.filePath(QStringLiteral("slow.dst"));
        QString message;
        std::thread worker([&] {
            message = FailureOf([&] {
                if (upload)
                    client.put(source, QStringLiteral("up.bin"));
                else
                    client.get(QStringLiteral("slow.bin"), target);
            });
        });
        while (moved.load() == 0)
            std::this_thread::yield();
        client.abort();
        worker.join();
        EXPECT_EQ(message, QStringLiteral("传输已中止"));
        EXPECT_TRUE(client.isAborted());
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(FailureOf([&] { client.connectToServer(); }), QStringLiteral("传输已中止"));
    }
}

TEST_F(FtpClientTest, TlsRequiredIsRefusedByAPlainServer)
{
    FtpClient client;
    configure(client);
    client.setTlsRequired(true);
    client.setCaFile(server->caFile);
    const auto failure = FtpFailureOf([&] { client.connectToServer(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), platform::FtpError::Kind::TlsUnsupported);
    EXPECT_TRUE(failure->message().contains(QLatin1String("AUTH TLS"))) << failure->message().toStdString();
    EXPECT_FALSE(client.isConnected());
}

TEST_F(FtpClientTest, TlsServerWorksWithItsAuthorityAndIsRefusedWithoutIt)
{
    if (server->tlsPort == 0)
        GTEST_SKIP() << "no TLS port";
    {
        FtpClient client;
        configure(client, server->tlsPort);
        client.setTlsRequired(true);
        client.setCaFile(server->caFile);
        client.connectToServer();
        client.changeDir(base);
        const QByteArray data = EveryByte(100);
        client.put(localFile(QStringLiteral("tls.bin"), data), QStringLiteral("加密.doc"));
        EXPECT_EQ(ReadAll(server->diskPath(base + QStringLiteral("/加密.doc"))), data);
        const QString back = local.filePath(QStringLiteral("tls.back"));
        client.get(QStringLiteral("加密.doc"), back);
        EXPECT_EQ(ReadAll(back), data);
    }
    {
        FtpClient client;
        configure(client, server->tlsPort);
        client.setTlsRequired(true);   // the system's authorities do not know the test's
        EXPECT_EQ(FailureOf([&] { client.connectToServer(); }), QStringLiteral("服务器证书未通过校验"));
    }
    {
        FtpClient client;
        configure(client, server->tlsPort);   // plain FTP against a server that requires TLS
        EXPECT_NE(FailureOf([&] { client.connectToServer(); }), QStringLiteral("<none>"));
    }
}

} // namespace
