/*
 * Collects the database password and the FTP values at start-up, from the desktop's secret store
 * first and, for the FTP values, from a private file second. LoadHostSecrets reads and checks the
 * file completely, makes a key for this run and then looks up each FTP value, leaving its cipher
 * text in the HostConfig. What neither source supplies is returned as a list of names, which
 * MissingSecretsNote turns into a message. Call it after the configuration is final, because
 * driver, secretsFile and useSecretStore steer it.
 */
#include "host/HostSecrets.h"

#include "common/SettingsKey.h"
#include "host/HostIni.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/PrivateFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <qt6keychain/keychain.h>

namespace {

constexpr qint64 kMaxSecretsBytes = 64 * 1024;

// Ties the name of a value to the HostConfig field for its cipher text, through a pointer to
// member, so that one loop can serve all of them.
struct FtpValue
{
    const char *name;
    QString HostConfig::*hex;
};

// The file check and the lookup both run over this table, so a new row is accepted in the file and
// looked up without further code. The message listing the allowed names has to be extended by
// hand.
const FtpValue kFtpValues[] = {
    {"FTPNoticeAddress", &HostConfig::ftpAddressHex}, {"FTPNoticeUser", &HostConfig::ftpUserHex},
    {"FTPNoticePassword", &HostConfig::ftpPasswordHex}, {"FTPNoticeDir", &HostConfig::ftpDirHex},
    {"FTPNoticePort", &HostConfig::ftpPortHex},
};

// Empty text is not a port; callers that allow an empty value must test for it first.
bool IsPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535;
}

} // namespace

// Looks for signs of a D-Bus session bus, either the address variable or the socket "bus" in the
// runtime folder. It does not connect, so a read can still fail after a true answer.
bool SecretStoreReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// Turns the asynchronous keychain job into a blocking call. A missing entry and a failed store
// both give nullopt; the flag tells them apart. It is set on failure but not reset, so the caller
// has to start with false.
std::optional<QString> ReadSecretStoreEntry(const QString &name, bool *unreachable)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kSecretStoreService));
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    // Without this a missing keychain service could be replaced by unencrypted storage.
    job.setInsecureFallback(false);
    job.setKey(name);
    QEventLoop loop;
    bool done = false;
    platform::Connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    // The job may finish inside start(). Its quit() would then come before the loop runs and have
    // no effect, and exec() would wait for a signal that has already passed.
    if (!done)
        loop.exec();
    switch (job.error()) {
    case QKeychain::NoError:
        return job.textData();
    case QKeychain::EntryNotFound:
        return std::nullopt;
    default:
        if (unreachable)
            *unreachable = true;
        return std::nullopt;
    }
}

QStringList LoadHostSecrets(HostConfig &config)
{
    bool storeUsable = config.useSecretStore && SecretStoreReachable();
    auto fromStore = [&storeUsable](const QString &name) -> std::optional<QString> {
        if (!storeUsable)
            return std::nullopt;
        bool unreachable = false;
        std::optional<QString> value = ReadSecretStoreEntry(name, &unreachable);
        if (unreachable)
            storeUsable = false;   // one refusal is enough: do not ask for every value
        return value;
    };

    // SQLite needs no password, so the store is asked for PQSQL alone. Without an entry the
    // password is left as it was.
    if (config.database.driver == QStringLiteral("QPSQL")) {
        if (std::optional<QString> password = fromStore(QString::fromLatin1(kDatabaseSecretName)))
            config.database.password = *password;
    }

    // The private file: read only when it is there at all; then it must be private.
    QHash<QString, QString> fileValues;   // lower-case name -> value
    if (!config.secretsFile.isEmpty() && QFileInfo::exists(config.secretsFile)) {
        const QString what = QStringLiteral("机密文件");
        const std::vector<HostIniEntry> entries = ParseHostIni(
            platform::ReadPrivateFile(config.secretsFile, kMaxSecretsBytes, what), what, config.secretsFile);
        // The whole file is checked before any value is used, so a misspelled name is reported
        // even when the store holds everything.
        for (const HostIniEntry &entry : entries) {
            const QString prefix = HostIniLinePrefix(what, config.secretsFile, entry.line);
            bool known = false;
            for (const FtpValue &v : kFtpValues)
                known = known || entry.key.compare(QLatin1String(v.name), Qt::CaseInsensitive) == 0;
            if (entry.section.compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0 || !known)
                throw platform::Exception(prefix + QStringLiteral("不认识段“[%1]”中的键“%2”。机密文件只有 [ftp] 段的 "
                                                                  "FTPNoticeAddress、FTPNoticeUser、FTPNoticePassword、"
                                                                  "FTPNoticeDir、FTPNoticePort。")
                                                  .arg(entry.section, entry.key));
            // An empty port is let through here and counts as missing further down, like every
            // other empty value.
            if (entry.key.compare(QLatin1String("FTPNoticePort"), Qt::CaseInsensitive) == 0 && !entry.value.isEmpty()
                && !IsPort(entry.value))
                throw platform::Exception(prefix + QStringLiteral("FTPNoticePort 须是 1 到 65535 之间的整数。"));
            fileValues.insert(entry.key.toLower(), entry.value);
        }
    }

    // New on each call, so cipher text from an earlier run does not fit the current key. The
    // braces and upper case are part of the text the key is derived from.
    config.keyGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString key = SettingsKey(config.keyGuid);
    QStringList missing;
    for (const FtpValue &v : kFtpValues) {
        const QString name = QString::fromLatin1(v.name);
        std::optional<QString> value = fromStore(name);
        if (value && name == QLatin1String("FTPNoticePort") && !IsPort(*value))
            throw platform::Exception(QStringLiteral("桌面密钥库中的 FTPNoticePort 不是 1 到 65535 之间的整数。请改正这个条目。"));
        // The file is the second choice, used when the store returned no entry for this name.
        if (!value) {
            const auto it = fileValues.constFind(name.toLower());
            if (it != fileValues.cend())
                value = *it;
        }
        // The field is emptied as well, so no cipher text made under a former key stays behind.
        if (!value || value->isEmpty()) {
            missing << name;
            (config.*v.hex).clear();
            continue;
        }
        config.*v.hex = EncryptSettingValue(*value, key);
    }
    return missing;
}

// Gives names and places but no values. All four parts go into one arg() call, so a percent sign
// in the path is not mistaken for a placeholder. The state of store and file is looked up anew for
// the wording.
QString MissingSecretsNote(const HostConfig &config, const QStringList &missing)
{
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("附件服务器缺少 %1：桌面密钥库（服务 notice-host）%2，机密文件\"%3\"%4。"
                          "发送附件将会失败；请把这些值写入其中之一。")
        .arg(missing.join(QStringLiteral("、")),
             config.useSecretStore && SecretStoreReachable() ? QStringLiteral("中没有") : QStringLiteral("不可用"),
             QDir::toNativeSeparators(config.secretsFile),
             QFileInfo::exists(config.secretsFile) ? QStringLiteral("中也没有") : QStringLiteral("不存在"));
}
