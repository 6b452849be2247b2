/*
 * Builds fonts that fall back to an installed Simplified Chinese family: ChineseFont makes the
 * font, and WithChineseFallback appends the family found by SimplifiedChineseFamilies.
 */
#include "platform/text/ChineseFont.h"

#include <QFontDatabase>

namespace platform {

QStringList SimplifiedChineseFamilies()
{
    // Searched once, on the first call; fonts installed later are not noticed by a running
    // process.
    static const QStringList families = [] {
        const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const char *preferred : {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                      "WenQuanYi Zen Hei", "AR PL UMing CN", "Noto Serif CJK SC"}) {
            if (installed.contains(QLatin1String(preferred)))
                return QStringList{QLatin1String(preferred)};
        }
        // A family that writes Simplified Chinese and is not made for another CJK script.
        for (const QString &family : installed) {
            // The leading space lets only a separate word match, so "Foo SC" counts and "FooSC"
            // does not.
            if (family.contains(QLatin1String(" SC")) || family.contains(QLatin1String(" CN")))
                return QStringList{family};
        }
        return QStringList();
    }();
    return families;
}

QFont WithChineseFallback(QFont font)
{
    QStringList families = font.families();
    // setFamilies replaces the list, so the font's own family must be in it, and first.
    if (families.isEmpty())
        families << font.family();
    for (const QString &fallback : SimplifiedChineseFamilies()) {
        if (!families.contains(fallback))
            families << fallback;
    }
    font.setFamilies(families);
    return font;
}

QFont ChineseFont(const QString &family, int pointSize)
{
    QFont font(family);
    // A size of zero or less keeps the default size.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return WithChineseFallback(font);
}

} // namespace platform
