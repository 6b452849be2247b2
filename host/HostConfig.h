#pragma once

#include "platform/core/Exception.h"
#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

// [notify] of notice-host.ini.
struct NotifySettings
{
    bool enabled = true;
    bool openMustRead = false;
    bool trayMessages = true;
    // SQLite: seconds between two checks when the file watcher reports nothing.
    int fallbackSeconds = 60;
};

// What the host knows about its user, database, attachment store and the module, read from
// notice-host.ini (see host/README.md) and overridden from the command line.
struct HostConfig
{
    // [identity]
    QString site;
    QString employeeName;
    QString userType;
    // [database]; never a password: that comes from the secret store or libpq's password file
    platform::ConnectionSettings database;
    // [ftp] NoticeFileDown, plain
    QString noticeFileDown;
    // [library]
    QString libraryPath;
    // [notify]
    NotifySettings notify;
    // [secrets]: the private file with the FTP values, and whether to ask the desktop's
    // secret store first
    QString secretsFile;
    bool useSecretStore = true;
    // What the file holds that is no longer used (names only, never values).
    QStringList warnings;

    // Filled in memory by LoadHostSecrets (host/HostSecrets.h): the FTP values as hexadecimal
    // cipher text under keyGuid, a GUID made for this run and published as NoticeKeyGuid.
    QString ftpAddressHex;
    QString ftpUserHex;
    QString ftpPasswordHex;
    QString ftpDirHex;
    QString ftpPortHex;
    QString ftpTls;      // plain: empty or "0" plain FTP, "1" TLS required
    QString ftpCaFile;   // plain: authorities for the TLS certificate; empty: the system's
    QString keyGuid;
};

struct HostOptions
{
    QString configFile;
    bool help = false;
    bool demo = false;
    bool openNoticeCenter = false;
    bool openMustRead = false;
    bool checkModule = false;
    HostConfig config;
};

// notice-host.ini beside the executable when it is there, else in the user's configuration folder.
QString DefaultHostConfigFile();

// The private file with the FTP values when [secrets] file names none.
QString DefaultHostSecretsFile();

// Reads the configuration file; a missing file gives the defaults (embedded SQLite database in
// the user's data folder). Throws platform::Exception, naming the line, when the file exists but
// cannot be read or does not parse (host/HostIni.h), has a key it does not know or a bad value,
// or still holds a secret: password_hex or an FTP value (the message says where it goes now).
HostConfig ReadHostConfig(const QString &fileName);

// A mistake on the command line (as opposed to one in the configuration file).
class HostUsageError : public platform::Exception
{
public:
    using platform::Exception::Exception;
};

// Parses the command line (arguments[0] is the program). Throws HostUsageError with the
// parser's message on a bad option, platform::Exception for the configuration file. In demo mode the configuration file is read only when
// --config names one, and the demo identity and database stand in for what it does not give.
HostOptions ParseHostCommandLine(const QStringList &arguments);

// The text of --help.
QString HostUsage();
