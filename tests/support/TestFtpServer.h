#pragma once

#include <QString>

#include <optional>

// The FTP servers of the test run (tests/support/ftp-server.py): one root served on a plain, a
// throttled and a TLS-only port, as user `user` with a password. Tests make their folders on
// disk below `root` and check there what the server holds.
struct TestFtpServer
{
    QString host;
    int port = 0;
    int throttledPort = 0;
    int tlsPort = 0;
    qint64 throttle = 0;   // bytes per second of the throttled port's data connections
    QString user;
    QString password;
    QString root;
    QString caFile;        // the throw-away authority that issued the TLS port's certificate

    // A new empty folder directly below the root, named prefix followed by a random part.
    QString newFolder(const QString &prefix) const;
    // The file system path of a path below the root ('/' or '\' between folders).
    QString diskPath(const QString &relative) const;
};

// The server from the file named by NOTICE_TEST_FTP_ENV. When it is missing it answers none,
// after recording a failure in CI (env CI=true) or a note outside it; a test then skips:
//     server = TestFtp(); if (!server) GTEST_SKIP() << "no FTP server";
std::optional<TestFtpServer> TestFtp();
