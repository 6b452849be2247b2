#pragma once

#include "common/NoticeLibrary.h"
#include "common/SettingsKey.h"
#include "support/TestFtpServer.h"
#include "support/TestHost.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

// A host publishing the attachment store's settings for the test run's FTP server (enciphered
// with the default settings key), a stand-in for the notice center's window, and a base folder
// of its own on the server.
class NoticeStoreFixture : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        host = new TestHost;
        host->addDataSet(QStringLiteral("loginSiteOwner"));
        host->addDataSet(QStringLiteral("site"));
        host->setObjectName(QStringLiteral("HostMainForm"));
        host->show();
        ASSERT_TRUE(LibraryStart());
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }

    void SetUp() override
    {
        server = TestFtp();
        if (!server)
            GTEST_SKIP() << "no FTP server";
        ASSERT_TRUE(local.isValid());
        base = server->newFolder(QStringLiteral("附件 "));
        form.setWindowTitle(QStringLiteral("消息处理"));
        host->setServerDateTime(QDateTime(QDate(2024, 3, 9), QTime(23, 59, 30)));
        host->setValue(QStringLiteral("site"), QStringLiteral("广东 分拨中心"));
        host->setValue(QString::fromLatin1(kKeyGuidHostValue), QString());
        setPlain(QStringLiteral("FTPNoticeAddress"), server->host);
        setPlain(QStringLiteral("FTPNoticeUser"), server->user);
        setPlain(QStringLiteral("FTPNoticePassword"), server->password);
        setPlain(QStringLiteral("FTPNoticeDir"), base);
        setPlain(QStringLiteral("FTPNoticePort"), QString::number(server->port));
        host->setValue(QStringLiteral("FTPNoticeTls"), QString());
        host->setValue(QStringLiteral("FTPNoticeCaFile"), QString());
        host->setEnabled(true);
    }

    // Publishes name as the cipher text of text.
    void setPlain(const QString &name, const QString &text)
    {
        host->setValue(name, EncryptSettingValue(text, SettingsKey(QString())));
    }

    QString localFile(const QString &name, const QByteArray &data)
    {
        const QString path = local.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        return path;
    }

    static QByteArray EveryByte(int rounds)
    {
        QByteArray data;
        for (int r = 0; r < rounds; ++r)
            for (int b = 0; b < 256; ++b)
                data.append(char(b));
        return data;
    }

    static QByteArray ReadAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static inline TestHost *host = nullptr;
    std::optional<TestFtpServer> server;
    QTemporaryDir local;
    QString base;
    QWidget form;
};
