#pragma once

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

// What the host knows about its user, database, attachment store and the module, read from
// notice-host.ini (see host/README.md) and overridden from the command line.
struct HostConfig
{
    // [identity]
    QString site;
    QString employeeName;
    QString userType;
    // [database]; the password is deciphered from password_hex
    platform::ConnectionSettings database;
    QString databasePasswordHex;
    // [ftp]: kept and published as hexadecimal cipher text; NoticeFileDown is plain
    QString ftpAddressHex;
    QString ftpUserHex;
    QString ftpPasswordHex;
    QString ftpDirHex;
    QString ftpPortHex;
    QString noticeFileDown;
    // [security]
    QString keyGuid;
    // [library]
    QString libraryPath;
};

struct HostOptions
{
    QString configFile;
    bool help = false;
    bool demo = false;
    bool openNoticeCenter = false;
    bool openMustRead = false;
    HostConfig config;
};

// notice-host.ini beside the executable when it is there, else in the user's configuration folder.
QString DefaultHostConfigFile();

// Reads the configuration file; a missing file gives the defaults (embedded SQLite database in
// the user's data folder). Throws platform::Exception when the file exists but cannot be read.
HostConfig ReadHostConfig(const QString &fileName);

// Parses the command line (arguments[0] is the program). Throws platform::Exception with the
// parser's message on a bad option. In demo mode the configuration file is read only when
// --config names one, and the demo identity and database stand in for what it does not give.
HostOptions ParseHostCommandLine(const QStringList &arguments);

// The text of --help.
QString HostUsage();

// The database password: password_hex deciphered with the settings key of keyGuid. Empty when
// there is no password_hex. Throws platform::Exception when it cannot be deciphered.
QString DatabasePassword(const HostConfig &config);
