#pragma once

#include <QString>
#include <QStringView>

// The settings key: the key with which the host's ciphered settings (the FTP values) are
// enciphered and deciphered. It is the MD5 digest, as 32 lower-case hexadecimal characters, of a
// GUID text in registry form that host and library share: the host publishes it to the library
// as the host value NoticeKeyGuid (notice-host makes one at every start; notice-cipher reads
// [security] KeyGuid of a configuration file); an empty text stands for kDefaultKeyGuid.

// GUID text used when the configuration gives none.
inline constexpr char kDefaultKeyGuid[] = "{FD76ED80-EAFA-4B49-8F1C-96E6683C3A7D}";

// Name of the host value and of the configuration key carrying the GUID text.
inline constexpr char kKeyGuidHostValue[] = "NoticeKeyGuid";
inline constexpr char kKeyGuidSetting[] = "security/KeyGuid";

// True for 38 characters: braces around hyphenated groups of 8, 4, 4, 4 and 12 hexadecimal
// digits (either case).
bool IsRegistryGuidText(QStringView text);

// The settings key of guidText (kDefaultKeyGuid when empty), digested as the text's bytes.
// Throws platform::Exception when the text is not a GUID in registry form.
QString SettingsKey(const QString &guidText);

// Deciphers a settings value: hexText is hexadecimal cipher text, the result is read as code
// page 936 text. Throws platform::Exception with the cipher's message on a non-hexadecimal text.
QString DecryptSettingValue(const QString &hexText, const QString &key);

// Enciphers text, written in code page 936, to hexadecimal cipher text. Throws
// platform::Exception with the cipher's message when the text ends in a zero character.
QString EncryptSettingValue(const QString &text, const QString &key);
