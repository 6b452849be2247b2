/*
 * Turns a shared GUID text into the cipher key and uses that key to convert settings values to and
 * from hexadecimal cipher text. SettingsKey yields the key that the other two functions take; both
 * pass text and key to the cipher as code page 936 bytes and rethrow CipherError as
 * platform::Exception.
 */
#include "common/SettingsKey.h"

#include "crypto/Des.h"
#include "crypto/Wmd5.h"
#include "platform/core/Exception.h"
#include "platform/text/Codepage.h"

namespace {

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

std::string Bytes(const QString &text)
{
    return platform::EncodeCodePage(text, platform::kCodePageChinese).toStdString();
}

} // namespace

bool IsRegistryGuidText(QStringView text)
{
    // The size test comes first, so front() and back() are not called on empty text.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        // Index 0 is the brace, so 8 digits fill 1 to 8 and the first hyphen stands at 9.
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != u'-' : !IsHexDigit(text[i]))
            return false;
    }
    return true;
}

QString SettingsKey(const QString &guidText)
{
    const QString guid = guidText.isEmpty() ? QString::fromLatin1(kDefaultKeyGuid) : guidText;
    if (!IsRegistryGuidText(guid))
        throw platform::Exception(QStringLiteral("设置密钥的 GUID 格式不对，应为 {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}：请检查配置文件中的密钥 GUID。"));
    // The digest depends on letter case: the same GUID in lower case gives another key.
    return QString::fromLatin1(MD5DigestToHex(MD5String(guid.toLatin1().toStdString())));
}

QString DecryptSettingValue(const QString &hexText, const QString &key)
{
    try {
        const std::string plain = DecryptStrHex(Bytes(hexText), Bytes(key));
        return platform::DecodeCodePage(QByteArrayView(plain.data(), qsizetype(plain.size())),
                                        platform::kCodePageChinese);
    } catch (const CipherError &e) {
        throw platform::Exception(QString::fromLatin1(e.what()));
    }
}

QString EncryptSettingValue(const QString &text, const QString &key)
{
    try {
        return QString::fromLatin1(EncryptStrHex(Bytes(text), Bytes(key)));
    } catch (const CipherError &e) {
        throw platform::Exception(QString::fromLatin1(e.what()));
    }
}
