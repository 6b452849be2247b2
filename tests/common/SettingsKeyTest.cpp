/*
 * Checks the derivation of a settings key from a GUID text and the encryption of setting values
 * under such a key. An empty GUID text stands for the default GUID, malformed text throws, and
 * encrypted values travel as hex text that must decrypt to the value they came from.
 */
#include "common/SettingsKey.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsKey, IsTheLowerCaseMd5OfTheGuidText)
{
    EXPECT_EQ(SettingsKey(QStringLiteral("{6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}")),
              QStringLiteral("4cd4bdf6326e469bdbd6bfc3efbd65d6"));
    EXPECT_EQ(SettingsKey(QString()), SettingsKey(QString::fromLatin1(kDefaultKeyGuid)));
    EXPECT_NE(SettingsKey(QString()), SettingsKey(QStringLiteral("{6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}")));
}

TEST(SettingsKey, RefusesTextsThatAreNoRegistryGuid)
{
    // Each text departs from the form in one place, and both functions must agree: what
    // IsRegistryGuidText refuses, SettingsKey answers with an exception.
    const char *const texts[] = {
        "6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94",     // no braces
        "{6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F9}",    // short group
        "{6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94 }",  // blank
        "{6E1D4A3C 9B27-4F58-A0C6-3D82E5B71F94}",   // blank for hyphen
        "{6E1D4A3C-9B27-4F58-A0C6-3D82E5B71G94}",   // not a digit
        "{6E1D4A3C-9B274-F58-A0C6-3D82E5B71F94}",   // hyphen misplaced
    };
    for (const char *text : texts) {
        EXPECT_FALSE(IsRegistryGuidText(QString::fromLatin1(text))) << text;
        EXPECT_THROW(SettingsKey(QString::fromLatin1(text)), platform::Exception) << text;
    }
    EXPECT_TRUE(IsRegistryGuidText(QString::fromLatin1(kDefaultKeyGuid)));
    // Lower-case hex digits are accepted as well.
    EXPECT_TRUE(IsRegistryGuidText(u"{6e1d4a3c-9b27-4f58-a0c6-3d82e5b71f94}"));
}

TEST(SettingsKey, SettingValuesRoundTripAsCodePage936)
{
    const QString key = SettingsKey(QString());
    for (const QString &value : {QStringLiteral("ftp.example.net"), QStringLiteral("附件/消息"), QStringLiteral("21"), QString()}) {
        const QString hex = EncryptSettingValue(value, key);
        EXPECT_EQ(DecryptSettingValue(hex, key), value);
        // Encryption writes upper-case hex digits, but decryption must accept either case.
        EXPECT_EQ(DecryptSettingValue(hex.toLower(), key), value);
    }
    // Code page 936 bytes: "消息" is CF FB CF A2, enciphered with key "12345678".
    EXPECT_EQ(EncryptSettingValue(QStringLiteral("消息处理"), QStringLiteral("12345678")), QStringLiteral("139B4D87FCE8197E"));
}

TEST(SettingsKey, CipherErrorsBecomeOrdinaryErrors)
{
    const QString key = SettingsKey(QString());
    try {
        DecryptSettingValue(QStringLiteral("12 4"), key);
        // Reached only when the call throws nothing; an exception of another type escapes the
        // handler and fails the test too.
        ADD_FAILURE();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error: not a Hex String"));
    }
    try {
        EncryptSettingValue(QStringLiteral("abc") + QChar(0), key);
        ADD_FAILURE();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error: the last char is NULL char."));
    }
}

} // namespace
