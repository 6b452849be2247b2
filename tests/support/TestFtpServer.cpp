#include "support/TestFtpServer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>

std::optional<TestFtpServer> TestFtp()
{
    const QString envFile = qEnvironmentVariable("NOTICE_TEST_FTP_ENV");
    QFile file(envFile);
    auto unavailable = [&envFile](const char *why) -> std::optional<TestFtpServer> {
        const std::string text = std::string("FTP server of the test run: ") + why + " (" + envFile.toStdString() + ")";
        if (qEnvironmentVariable("CI").compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            ADD_FAILURE() << text;
        else
            std::cerr << "[ note ] " << text << '\n';
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return unavailable("no server.env");
    QHash<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    TestFtpServer server;
    server.host = values.value(QStringLiteral("host"));
    server.port = values.value(QStringLiteral("port")).toInt();
    server.throttledPort = values.value(QStringLiteral("port_throttled")).toInt();
    server.tlsPort = values.value(QStringLiteral("port_tls")).toInt();
    server.throttle = values.value(QStringLiteral("throttle")).toLongLong();
    server.user = values.value(QStringLiteral("user"));
    server.root = values.value(QStringLiteral("root"));
    server.caFile = values.value(QStringLiteral("ca_file"));
    QFile password(values.value(QStringLiteral("password_file")));
    if (!password.open(QIODevice::ReadOnly))
        return unavailable("no password file");
    server.password = QString::fromUtf8(password.readAll()).trimmed();
    if (server.host.isEmpty() || server.port == 0 || server.root.isEmpty())
        return unavailable("incomplete server.env");
    return server;
}

QString TestFtpServer::newFolder(const QString &prefix) const
{
    const QString name = prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir(root).mkpath(name);
    return name;
}

QString TestFtpServer::diskPath(const QString &relative) const
{
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir(root).filePath(path);
}
