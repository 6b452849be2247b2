#pragma once

#include <QString>
#include <QStringList>

// Shared helpers of the module.

// A new GUID as 38 characters: braces, groups of 8-4-4-4-12 upper-case hexadecimal digits.
QString NewGuidText();

// Clears list, then adds every piece of text that is followed by separator (empty pieces
// included); a last piece without a separator after it is dropped.
void SplitText(QStringList &list, const QString &text, const QString &separator);

// True when the range is faulty: a text that is no date-time, an end before the start, or a
// span of more than maxDays days. With showMessages the fault is reported in a message box.
bool CheckDateRange(const QString &startText, const QString &endText, int maxDays, bool showMessages);

// Size in bytes of the file at path (a regular file or any other entry), 0 when nothing is there;
// sizes beyond 32 bits are capped at the largest 32-bit value.
qint32 FileSizeOf(const QString &path);

// Rounds half away from zero, judged on the one digit after the last kept digit; 0 when
// digits is below 0 or above 16.
double RoundFloat(double value, int digits);

// The date-time format of the module's date edits and date-range texts.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
