#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One key=value line of a host ini file.
struct HostIniEntry
{
    QString section;
    QString key;
    QString value;
    int line = 0;
};

// Parses a host ini file strictly, so that a damaged file stops the host instead of being read
// as something else. Lines are "[section]", "key=value", blank, or comments that begin with ';'
// or '#'. A value runs to the end of its line and is trimmed; a value that holds ';' or a quote
// is written whole in double quotes ("a;b"), which keeps the text between the outer quotes
// exactly. Section and key names compare ignoring case.
// Throws platform::Exception naming what (for example "配置文件"), the file and the line: for
// text that is not UTF-8, a line of none of the kinds above, a key outside a section, an
// unclosed or stray quote, a ';' in an unquoted value and a key given twice. Messages never
// repeat a line's text, which may be a secret.
std::vector<HostIniEntry> ParseHostIni(const QByteArray &bytes, const QString &what, const QString &fileName);

// The message prefix for line of fileName: what"file"第 N 行：
QString HostIniLinePrefix(const QString &what, const QString &fileName, int line);
