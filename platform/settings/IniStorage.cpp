#include "platform/settings/IniStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace platform {
namespace {

// One line of the file. Lines that are neither a section header nor a key are kept verbatim
// (raw bytes), so a rewrite never drops what the reader did not understand.
struct Line
{
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    QString name;    // section name or key
    QString value;   // value of a key line
    QByteArray raw;  // original bytes of an Other line
};

struct Document
{
    std::vector<Line> lines;
    bool crlf = false;
};

bool decodeUtf8(const QByteArray &bytes, QString &out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError() && !bytes.contains('\0');
}

Line parseLine(const QByteArray &bytes)
{
    Line line;
    QString text;
    if (!decodeUtf8(bytes, text)) {
        line.raw = bytes;
        return line;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = trimmed.mid(1, close - 1);
            return line;
        }
    } else if (!trimmed.startsWith(u';') && !trimmed.startsWith(u'#')) {
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq > 0) {
            line.kind = Line::Key;
            line.name = trimmed.left(eq).trimmed();
            line.value = trimmed.mid(eq + 1).trimmed();
            if (!line.name.isEmpty())
                return line;
        }
    }
    line.kind = Line::Other;
    line.name.clear();
    line.value.clear();
    line.raw = bytes;
    return line;
}

enum class LoadResult { Missing, Loaded, Unusable };

// Missing: no file (an empty document). Unusable: present but unreadable or too big; such a
// file is neither read nor overwritten.
LoadResult load(const QString &fileName, Document &doc)
{
    doc = Document();
    if (fileName.isEmpty())
        return LoadResult::Unusable;
    const QFileInfo info(fileName);
    if (!info.exists())
        return LoadResult::Missing;
    if (!info.isFile() || info.size() > IniStorageManager::MaxFileSize)
        return LoadResult::Unusable;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::Unusable;
    QByteArray data = file.read(IniStorageManager::MaxFileSize + 1);
    if (data.size() > IniStorageManager::MaxFileSize || file.error() != QFileDevice::NoError)
        return LoadResult::Unusable;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    doc.crlf = data.contains("\r\n");
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray bytes = data.mid(start, end - start);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        doc.lines.push_back(parseLine(bytes));
        start = end + 1;
    }
    return LoadResult::Loaded;
}

bool save(const QString &fileName, const Document &doc)
{
    QByteArray out;
    const char *eol = doc.crlf ? "\r\n" : "\n";
    for (const Line &line : doc.lines) {
        switch (line.kind) {
        case Line::Section: out += '[' + line.name.toUtf8() + ']'; break;
        case Line::Key: out += line.name.toUtf8() + '=' + line.value.toUtf8(); break;
        case Line::Other: out += line.raw; break;
        }
        out += eol;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// [begin, end) of the lines after the first header of the section; nullopt when absent.
std::optional<std::pair<size_t, size_t>> findSection(const Document &doc, const QString &section)
{
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::Section && doc.lines[i].name == section) {
            size_t end = i + 1;
            while (end < doc.lines.size() && doc.lines[end].kind != Line::Section)
                ++end;
            return std::make_pair(i + 1, end);
        }
    }
    return std::nullopt;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

// Names and values that would not read back as written are refused.
bool validSection(const QString &section)
{
    return !section.isEmpty() && !hasLineBreak(section) && !section.contains(u']')
        && section.trimmed() == section;
}

bool validKey(const QString &key)
{
    return !key.isEmpty() && !hasLineBreak(key) && !key.contains(u'=') && key.trimmed() == key
        && !key.startsWith(u'[') && !key.startsWith(u';') && !key.startsWith(u'#');
}

bool validValue(const QString &value)
{
    return !hasLineBreak(value) && value.trimmed() == value;
}

} // namespace

IniStorageManager::IniStorageManager(QObject *parent) : QObject(parent) {}

bool IniStorageManager::isStorableSection(const QString &section)
{
    return validSection(section);
}

bool IniStorageManager::isStorableKey(const QString &key)
{
    return validKey(key);
}

IniStorageManager::~IniStorageManager() = default;

void IniStorageManager::setIniFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString IniStorageManager::iniFileName() const
{
    return m_fileName;
}

bool IniStorageManager::fileExists() const
{
    return !m_fileName.isEmpty() && QFileInfo(m_fileName).isFile();
}

IniValues IniStorageManager::readSection(const QString &section) const
{
    Document doc;
    if (load(m_fileName, doc) != LoadResult::Loaded)
        return {};
    IniValues values;
    const auto range = findSection(doc, section);
    if (!range)
        return values;
    QSet<QString> seen;   // a big section must not cost the square of its size
    for (size_t i = range->first; i < range->second; ++i) {
        const Line &line = doc.lines[i];
        if (line.kind != Line::Key)
            continue;
        if (!seen.contains(line.name)) {   // the first of duplicate keys counts
            seen.insert(line.name);
            values.append({line.name, line.value});
        }
    }
    return values;
}

QString IniStorageManager::readString(const QString &section, const QString &key,
                                      const QString &defaultValue) const
{
    const IniValues values = readSection(section);
    for (const auto &pair : values) {
        if (pair.first == key)
            return pair.second;
    }
    return defaultValue;
}

int IniStorageManager::readInteger(const QString &section, const QString &key,
                                   int defaultValue) const
{
    const QString text = readString(section, key);
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniStorageManager::writeValues(const QString &section, const IniValues &values)
{
    if (!validSection(section))
        return false;
    for (const auto &pair : values) {
        if (!validKey(pair.first) || !validValue(pair.second))
            return false;
    }
    Document doc;
    if (load(m_fileName, doc) == LoadResult::Unusable)
        return false;
    auto range = findSection(doc, section);
    if (!range) {
        if (!doc.lines.empty() && !(doc.lines.back().kind == Line::Other && doc.lines.back().raw.isEmpty()))
            doc.lines.push_back(Line());
        Line header;
        header.kind = Line::Section;
        header.name = section;
        doc.lines.push_back(header);
        range = std::make_pair(doc.lines.size(), doc.lines.size());
    }
    auto [begin, end] = *range;
    for (const auto &[key, value] : values) {
        bool found = false;
        for (size_t i = begin; i < end; ++i) {
            Line &line = doc.lines[i];
            if (line.kind == Line::Key && line.name == key) {
                line.value = value;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // New keys go after the section's last key, before blank lines that separate sections.
        size_t at = begin;
        for (size_t i = begin; i < end; ++i) {
            if (doc.lines[i].kind == Line::Key)
                at = i + 1;
        }
        Line line;
        line.kind = Line::Key;
        line.name = key;
        line.value = value;
        doc.lines.insert(doc.lines.begin() + qsizetype(at), line);
        ++end;
    }
    return save(m_fileName, doc);
}

bool IniStorageManager::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeValues(section, {{key, value}});
}

bool IniStorageManager::writeInteger(const QString &section, const QString &key, int value)
{
    return writeValues(section, {{key, QString::number(value)}});
}

bool IniStorageManager::eraseSection(const QString &section)
{
    Document doc;
    const LoadResult result = load(m_fileName, doc);
    if (result == LoadResult::Missing)
        return true;
    if (result == LoadResult::Unusable)
        return false;
    bool changed = false;
    while (auto range = findSection(doc, section)) {
        doc.lines.erase(doc.lines.begin() + qsizetype(range->first - 1),
                        doc.lines.begin() + qsizetype(range->second));
        changed = true;
    }
    return !changed || save(m_fileName, doc);
}

} // namespace platform
