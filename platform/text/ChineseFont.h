#pragma once

#include "platform/core/Export.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace platform {

// Installed families that draw Han characters with Simplified Chinese glyph forms, best
// first (at most one of them is needed; the list is empty when none is installed). Without
// such a family behind a font, a family that is not installed ("宋体" on Linux) lets the
// system pick any CJK font, and under a non-Chinese locale that draws Japanese forms.
NOTICE_PLATFORM_EXPORT QStringList SimplifiedChineseFamilies();

// The font with the Simplified Chinese families placed behind its own families (inside the
// library only; users call ChineseFont).
QFont WithChineseFallback(QFont font);

// A font of the given family and point size with the Simplified Chinese fallback.
NOTICE_PLATFORM_EXPORT QFont ChineseFont(const QString &family, int pointSize);

} // namespace platform
