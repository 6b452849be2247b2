// notice-cipher encrypt|decrypt [--key-file F] [--config F]
//
// Enciphers the value on standard input to hexadecimal cipher text, or deciphers hexadecimal
// cipher text back, and writes the result on standard output. Text is read and written as UTF-8
// and ciphered as code page 936 bytes, like the library deciphers the host's settings. One line
// ending at the end of the input is not part of the value. The key is the settings key of the
// GUID text in [security] KeyGuid of the host configuration file given with --config (the
// built-in default GUID text without it), or the text of the file given with --key-file. Either
// file must be private to the user (no access for group or others). Secrets never come from the
// command line.
//
// Input is bounded: a key file of at most 4 KiB, a configuration file of at most 1 MiB and a value
// of at most 64 KiB on standard input; anything longer (or endless) is refused, and reading stops
// just past the limit.
//
// Exit status: 0 on success, 1 on bad input (with the message on standard error), 2 on wrong usage.

#include "common/SettingsKey.h"
#include "platform/core/Exception.h"
#include "platform/core/PrivateFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char *kUsage =
    "用法：notice-cipher encrypt|decrypt [--key-file 文件] [--config 文件]\n"
    "      notice-cipher --help\n"
    "  encrypt 把标准输入中的值加密为十六进制密文，decrypt 把十六进制密文还原为原值；\n"
    "  结果写到标准输出。密码等机密只从标准输入读取，不要写在命令行上。\n"
    "  --key-file 文件  以该文件的文本作为密钥\n"
    "  --config 文件    以该主机配置文件 [security] KeyGuid 的值作为密钥\n"
    "  两项都不给出时使用内置的默认密钥；给出的文件只能由本用户访问（chmod 600）。\n"
    "  限制：密钥文件 4 KiB，配置文件 1 MiB，标准输入中的值 64 KiB。\n"
    "  退出状态：0 成功，1 输入有误（原因写到标准错误），2 用法有误。\n";

// Only the first 8 bytes of a key are used; the limit leaves room for any key text a person types.
constexpr qsizetype kMaxKeyFileBytes = 4 * 1024;
constexpr qsizetype kMaxConfigBytes = 1024 * 1024;
// A settings value (an address, a user, a password, a folder, a port) or its cipher text.
constexpr qsizetype kMaxValueBytes = 64 * 1024;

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
        throw InputError(what + QStringLiteral("不是 UTF-8 文本：请把它另存为 UTF-8 编码后再试"));
    return text;
}

// The bytes of device, or nothing when it holds more than limit; reads at most limit + 1 bytes.
std::optional<QByteArray> ReadAtMost(QIODevice &device, qsizetype limit)
{
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = device.read(std::min<qsizetype>(64 * 1024, limit + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

QString TooLong(const QString &what, qsizetype limit, const QString &advice)
{
    return QStringLiteral("%1超过 %2 字节，未处理：%3").arg(what).arg(limit).arg(advice);
}

QByteArray ReadFile(const QString &path, const QString &what, qsizetype limit, const QString &tooLong)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("无法读取%1 %2：请检查路径是否正确、文件是否存在").arg(what, path));
    // Both files give the key: like a private key, one that others may access is refused.
    platform::RequirePrivateFile(file.handle(), path, what);
    std::optional<QByteArray> bytes = ReadAtMost(file, limit);
    if (file.error() != QFileDevice::NoError)
        throw InputError(QStringLiteral("读取%1 %2 时出错：%3。请检查文件后重试").arg(what, path, file.errorString()));
    if (!bytes)
        throw InputError(tooLong);
    return *bytes;
}

QString KeyFromConfig(const QString &path)
{
    // A missing file is an error, not an empty one.
    ReadFile(path, QStringLiteral("配置文件"), kMaxConfigBytes,
             TooLong(QStringLiteral("配置文件 %1 ").arg(path), kMaxConfigBytes,
                     QStringLiteral("请检查 --config 是否指向主机配置文件")));
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw InputError(QStringLiteral("无法解析配置文件 %1：请检查它是不是主机的 notice-host.ini").arg(path));
    return SettingsKey(settings.value(QLatin1String(kKeyGuidSetting)).toString());
}

QByteArray ReadStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw InputError(QStringLiteral("无法读取标准输入：请把要处理的值从标准输入送入，例如 echo 值 | notice-cipher …"));
    std::optional<QByteArray> bytes = ReadAtMost(in, kMaxValueBytes);
    if (in.error() != QFileDevice::NoError)
        throw InputError(QStringLiteral("无法读取标准输入：请把要处理的值从标准输入送入，例如 echo 值 | notice-cipher …"));
    if (!bytes)
        throw InputError(TooLong(QStringLiteral("标准输入"), kMaxValueBytes,
                                 QStringLiteral("请每次只输入一个设置值或它的密文")));
    return *bytes;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<QString> keyFile, configFile;
    QString mode;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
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
            ? FromUtf8(WithoutLineEnd(ReadFile(*keyFile, QStringLiteral("密钥文件"), kMaxKeyFileBytes,
                                               TooLong(QStringLiteral("密钥文件 %1 ").arg(*keyFile), kMaxKeyFileBytes,
                                                       QStringLiteral("密钥只用前 8 个字节，请换用较短的密钥文件")))),
                       QStringLiteral("密钥文件"))
            : configFile ? KeyFromConfig(*configFile) : SettingsKey(QString());
        const QString value = FromUtf8(WithoutLineEnd(ReadStandardInput()), QStringLiteral("标准输入"));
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
