/*
 * Splits the bytes of an ini file into entries and stops at the first line that is not well
 * formed. Each line is cut out, decoded and trimmed on its own, then taken as blank, comment,
 * section or key=value. The current section and the table of keys already seen carry over from
 * line to line. Both the configuration reader and the secrets reader use the entries, and they
 * call HostIniLinePrefix for their own complaints about a line.
 */
#include "host/HostIni.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QHash>
#include <QStringDecoder>

QString HostIniLinePrefix(const QString &what, const QString &fileName, int line)
{
    return QStringLiteral("%1\"%2\"第 %3 行：").arg(what, QDir::toNativeSeparators(fileName)).arg(line);
}

std::vector<HostIniEntry> ParseHostIni(const QByteArray &bytes, const QString &what, const QString &fileName)
{
    std::vector<HostIniEntry> entries;
    QHash<QString, int> seen;   // "section/key" in lower case -> line
    QString section;
    bool inSection = false;
    int lineNumber = 0;
    qsizetype start = 0;
    // Skips a UTF-8 byte order mark, which some editors put in front of the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < bytes.size()) {
        ++lineNumber;
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw(bytes.constData() + start, end - start);
        // For a last line without a newline this moves past the end of the data and so ends the
        // loop.
        start = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        auto fail = [&](const QString &why) {
            return platform::Exception(HostIniLinePrefix(what, fileName, lineNumber) + why);
        };

        // Cutting at the newline byte before decoding is sound, as that byte cannot occur inside a
        // multi-byte UTF-8 character. A new stateless decoder per line treats a sequence cut off
        // at the line's end as an error of that line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError() || text.contains(QChar(0)))
            throw fail(QStringLiteral("这一行不是 UTF-8 文本。请以 UTF-8 编码保存文件。"));
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;

        if (line.startsWith(u'[')) {
            // Text after the bracket is refused, so "[ftp] ; note" fails here, while "[a][b]"
            // passes this test and fails the next one.
            if (!line.endsWith(u']'))
                throw fail(QStringLiteral("段名没有以“]”结束。请写成“[段名]”，一行只写段名。"));
            section = line.mid(1, line.size() - 2).trimmed();
            if (section.isEmpty() || section.contains(u'[') || section.contains(u']'))
                throw fail(QStringLiteral("段名无效。请写成“[段名]”。"));
            // A section may appear again further down; its keys then count together with the
            // earlier ones.
            inSection = true;
            continue;
        }

        // The first equals sign separates, so a=b=c gives the key a and the value b=c.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            throw fail(QStringLiteral("这一行不是“键=值”，也不是“[段名]”或注释（以 ; 或 # 开头）。请改正或删除这一行。"));
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty())
            throw fail(QStringLiteral("“=”前没有键名。请写成“键=值”。"));
        if (key.contains(u'"') || key.contains(u';'))
            throw fail(QStringLiteral("键名中不能有引号或分号。请写成“键=值”。"));
        if (!inSection)
            throw fail(QStringLiteral("键“%1”不在任何段中。请把它写到所属的“[段名]”之下。").arg(key));

        QString value = line.mid(equals + 1).trimmed();
        if (value.startsWith(u'"')) {
            // The size test catches a lone quote, which both begins and ends the value. Otherwise
            // the outer pair is removed and the inside is kept as it is, with its spaces,
            // semicolons and inner quotes.
            if (value.size() < 2 || !value.endsWith(u'"'))
                throw fail(QStringLiteral("键“%1”的值以引号开始，但引号没有在这一行的末尾闭合。"
                                          "请在值的末尾补上引号，或去掉开头的引号。")
                               .arg(key));
            value = value.mid(1, value.size() - 2);
        } else if (value.contains(u'"')) {
            throw fail(QStringLiteral("键“%1”的值中间有引号。值本身含引号时，请把整个值放在双引号中。").arg(key));
        } else if (value.contains(u';')) {
            throw fail(QStringLiteral("键“%1”的值中有分号“;”。注释请单独写一行（以 ; 或 # 开头）；"
                                      "值本身含分号时，请把整个值放在双引号中。")
                           .arg(key));
        }

        // Lower-cased for the comparison alone; the entry keeps the spelling of the file, so
        // readers have to compare ignoring case.
        const QString id = section.toLower() + u'/' + key.toLower();
        if (const auto it = seen.constFind(id); it != seen.cend())
            throw fail(QStringLiteral("段“[%1]”的键“%2”在第 %3 行已经出现过。请只保留一处。").arg(section, key).arg(*it));
        seen.insert(id, lineNumber);
        entries.push_back({section, key, value, lineNumber});
    }
    return entries;
}
