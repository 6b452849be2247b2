// notice-cipher encrypt|decrypt [--key-file F] [--config F]
//
// Enciphers the value on standard input to hexadecimal cipher text, or deciphers hexadecimal
// cipher text back, and writes the result on standard output. Text is read and written as UTF-8
// and ciphered as code page 936 bytes, like the library deciphers the host's settings. One line
// ending at the end of the input is not part of the value. The key is the settings key of the
// GUID text in [security] KeyGuid of the host configuration file given with --config (the
// built-in default GUID text without it), or the text of the file given with --key-file.
// Secrets never come from the command line.
//
// Exit status: 0 on success, 1 on bad input (with the message on standard error), 2 on wrong usage.

#include "common/SettingsKey.h"
#include "platform/core/Exception.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

constexpr const char *kUsage =
    "usage: notice-cipher encrypt|decrypt [--key-file FILE] [--config FILE]\n"
    "  The value is read from standard input, the result written to standard output.\n"
    "  --key-file FILE  use the text of FILE as key\n"
    "  --config FILE    derive the key from [security] KeyGuid of this host configuration file\n";

class InputError
{
public:
    explicit InputError(QString message) : message(std::move(message)) {}
    QString message;
};

QByteArray WithoutLineEnd(QByteArray bytes)
{
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

QString FromUtf8(const QByteArray &bytes, const QString &what)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw InputError(what + QStringLiteral(" is not UTF-8 text"));
    return text;
}

QByteArray ReadFile(const QString &path, const QString &what)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("cannot read %1 %2").arg(what, path));
    return file.readAll();
}

QString KeyFromConfig(const QString &path)
{
    ReadFile(path, QStringLiteral("configuration file")); // a missing file is an error, not an empty one
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw InputError(QStringLiteral("cannot read configuration file %1").arg(path));
    return SettingsKey(settings.value(QLatin1String(kKeyGuidSetting)).toString());
}

QByteArray ReadStandardInput()
{
    std::freopen(nullptr, "rb", stdin);
    std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return QByteArray(all.data(), qsizetype(all.size()));
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<QString> keyFile, configFile;
    QString mode;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if ((arg == QLatin1String("--key-file") || arg == QLatin1String("--config")) && i + 1 < argc) {
            auto &target = arg == QLatin1String("--key-file") ? keyFile : configFile;
            if (target) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            target = QString::fromLocal8Bit(argv[++i]);
        } else if (mode.isEmpty() && (arg == QLatin1String("encrypt") || arg == QLatin1String("decrypt"))) {
            mode = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (mode.isEmpty() || (keyFile && configFile)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    try {
        const QString key = keyFile
            ? FromUtf8(WithoutLineEnd(ReadFile(*keyFile, QStringLiteral("key file"))), QStringLiteral("the key file"))
            : configFile ? KeyFromConfig(*configFile) : SettingsKey(QString());
        const QString value = FromUtf8(WithoutLineEnd(ReadStandardInput()), QStringLiteral("the input"));
        const QString result = mode == QLatin1String("encrypt") ? EncryptSettingValue(value, key)
                                                                : DecryptSettingValue(value, key);
        const QByteArray out = result.toUtf8() + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const platform::Exception &e) {
        std::fprintf(stderr, "notice-cipher: %s\n", e.message().toUtf8().constData());
    } catch (const InputError &e) {
        std::fprintf(stderr, "notice-cipher: %s\n", e.message.toUtf8().constData());
    }
    return 1;
}
