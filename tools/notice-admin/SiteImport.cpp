#include "SiteImport.h"

#include "Progress.h"
#include "platform/text/Codepage.h"
#include "store/schema/Schema.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <tuple>

namespace {

const char *const kColumns[] = {"site_code", "site_name", "superior_site", "site_type", "province"};
const char *const kChineseColumns[] = {"站点编号", "站点名称", "上级站点", "站点类型", "省份"};
constexpr int kColumnCount = 5;
constexpr int kRowsPerStatement = 200;

QString Quoted(const QString &text)
{
    return QStringLiteral("“%1”").arg(text);
}

// One line's fields; false when a quoted field is not closed or is followed by more text.
bool SplitCsvLine(QStringView line, QStringList &fields)
{
    fields.clear();
    QString field;
    qsizetype i = 0;
    while (true) {
        field.clear();
        while (i < line.size() && line[i] == u' ')
            ++i;
        if (i < line.size() && line[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += line[i++];
            }
            if (!closed)
                return false;
            while (i < line.size() && line[i] == u' ')
                ++i;
            if (i < line.size() && line[i] != u',')
                return false;
        } else {
            while (i < line.size() && line[i] != u',')
                field += line[i++];
        }
        fields.append(field.trimmed());
        if (i >= line.size())
            return true;
        ++i;   // the comma
    }
}

// The encodings read: UTF-8 (with or without a byte-order mark), UTF-16 with its mark, GB18030.
const char *const kEncodingsRead = "可读的编码：UTF-8、GB18030、带字节顺序标记的 UTF-16";

QString Decode(const QByteArray &bytes, QString &encoding)
{
    QByteArrayView view(bytes);
    for (const auto &[mark, name, kind] : {std::tuple{"\xFF\xFE", "UTF-16LE", QStringDecoder::Utf16LE},
                                           std::tuple{"\xFE\xFF", "UTF-16BE", QStringDecoder::Utf16BE}}) {
        if (view.startsWith(mark)) {
            encoding = QString::fromLatin1(name);
            QStringDecoder utf16(kind, QStringDecoder::Flag::Stateless);
            return utf16(view.sliced(2));
        }
    }
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    if (!utf8.hasError()) {
        encoding = QStringLiteral("UTF-8");
        return text;
    }
    encoding = QStringLiteral("GB18030");
    return platform::DecodeCodePage(bytes, platform::kCodePageGb18030);
}

bool HasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

void CheckHeader(const QStringList &fields, std::vector<SiteLineError> &errors)
{
    auto matches = [&](const char *const (&names)[kColumnCount]) {
        if (fields.size() != kColumnCount)
            return false;
        for (int i = 0; i < kColumnCount; ++i)
            if (fields[i].compare(QString::fromUtf8(names[i]), Qt::CaseInsensitive) != 0)
                return false;
        return true;
    };
    if (!matches(kColumns) && !matches(kChineseColumns))
        errors.push_back({1, QStringLiteral("应是标题行“site_code,site_name,superior_site,site_type,province”"
                                            "（或“站点编号,站点名称,上级站点,站点类型,省份”）：请在文件开头加上标题行")});
}

// The checks of one line by itself; the site when it passes.
bool CheckLine(int lineNumber, const QStringList &fields, SiteLine &site, std::vector<SiteLineError> &errors)
{
    if (fields.size() != kColumnCount) {
        errors.push_back({lineNumber, QStringLiteral("应有 5 列（站点编号,站点名称,上级站点,站点类型,省份），实有 %1 列").arg(fields.size())});
        return false;
    }
    QStringList why;
    for (int i = 0; i < kColumnCount; ++i) {
        const ColumnLimit *limit = ColumnLimitOf(u"tab_site", QString::fromLatin1(kColumns[i]));
        const QString meaning = QString::fromUtf8(limit->meaning);
        if (HasControlCharacter(fields[i]))
            why.append(QStringLiteral("%1含有控制字符").arg(meaning));
        if (fields[i].contains(QChar::ReplacementCharacter))
            why.append(QStringLiteral("%1含有无法识别的字符（%2）").arg(meaning, QString::fromUtf8(kEncodingsRead)));
        if (fields[i].toUcs4().size() > limit->maxChars)
            why.append(QStringLiteral("%1最多 %2 个字符，这一项有 %3 个").arg(meaning).arg(limit->maxChars).arg(fields[i].toUcs4().size()));
    }
    site = {lineNumber, fields[0], fields[1], fields[2], fields[3], fields[4]};
    if (site.code.isEmpty())
        why.append(QStringLiteral("站点编号为空"));
    if (site.name.isEmpty())
        why.append(QStringLiteral("站点名称为空"));
    if (site.name.contains(u';'))
        why.append(QStringLiteral("站点名称%1含有分号“;”：站点列表用分号分隔站点名称，请去掉分号").arg(Quoted(site.name)));
    if (!site.code.isEmpty() && site.superior == site.code)
        why.append(QStringLiteral("上级站点是它自己"));
    if (why.isEmpty())
        return true;
    errors.push_back({lineNumber, why.join(QStringLiteral("；"))});
    return false;
}

// The checks between lines and against the stored sites; bad lines leave good.
void CheckTogether(std::vector<SiteLine> &good, const std::vector<SiteLine> &stored, std::vector<SiteLineError> &errors)
{
    QHash<QString, int> lineOfCode, lineOfName;
    QSet<int> bad;
    for (const SiteLine &site : good) {
        if (const auto it = lineOfCode.constFind(site.code); it != lineOfCode.cend()) {
            errors.push_back({site.line, QStringLiteral("站点编号%1重复：第 %2 行已有这个编号").arg(Quoted(site.code)).arg(*it)});
            bad.insert(site.line);
        } else {
            lineOfCode.insert(site.code, site.line);
        }
        if (const auto it = lineOfName.constFind(site.name); it != lineOfName.cend()) {
            errors.push_back({site.line, QStringLiteral("站点名称%1重复：第 %2 行已有这个名称").arg(Quoted(site.name)).arg(*it)});
            bad.insert(site.line);
        } else {
            lineOfName.insert(site.name, site.line);
        }
    }

    // The network after the import: the stored sites, replaced by code by the file's.
    QHash<QString, QString> superiorOf;   // code -> superior code
    QHash<QString, QString> storedCodeOfName;
    for (const SiteLine &site : stored) {
        superiorOf.insert(site.code, site.superior);
        if (!lineOfCode.contains(site.code))
            storedCodeOfName.insert(site.name, site.code);
    }
    for (const SiteLine &site : good)
        if (lineOfCode.value(site.code) == site.line)
            superiorOf.insert(site.code, site.superior);

    for (const SiteLine &site : good) {
        if (const auto it = storedCodeOfName.constFind(site.name); it != storedCodeOfName.cend()) {
            errors.push_back({site.line, QStringLiteral("站点名称%1已是数据库中站点 %2 的名称：站点名称不能重复")
                                             .arg(Quoted(site.name), *it)});
            bad.insert(site.line);
        }
        if (!site.superior.isEmpty() && site.superior != site.code && !superiorOf.contains(site.superior)) {
            errors.push_back({site.line, QStringLiteral("上级站点%1不存在：文件和数据库中都没有这个站点编号").arg(Quoted(site.superior))});
            bad.insert(site.line);
        }
    }

    // Each site has at most one superior, so following superiors from a site either ends or
    // runs into a cycle; every site is walked once.
    QHash<QString, int> state;   // 1 on the current walk, 2 done
    QHash<QString, QString> cycleText;
    for (const SiteLine &start : good) {
        QStringList path;
        QString code = start.code;
        while (!code.isEmpty() && superiorOf.contains(code) && state.value(code) == 0) {
            state.insert(code, 1);
            path.append(code);
            code = superiorOf.value(code);
        }
        if (!code.isEmpty() && state.value(code) == 1) {
            const QStringList cycle = path.mid(path.indexOf(code));
            const QString text = (cycle + QStringList{code}).join(QStringLiteral(" → "));
            for (const QString &member : cycle)
                cycleText.insert(member, text);
        }
        for (const QString &walked : path)
            state.insert(walked, 2);
    }
    for (const SiteLine &site : good) {
        if (site.superior == site.code || !cycleText.contains(site.code) || lineOfCode.value(site.code) != site.line)
            continue;
        errors.push_back({site.line, QStringLiteral("上级站点%1使上下级形成环：%2").arg(Quoted(site.superior), cycleText.value(site.code))});
        bad.insert(site.line);
    }
    std::erase_if(good, [&](const SiteLine &site) { return bad.contains(site.line); });
}

QVariant NullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

SiteFile ReadSiteFile(const QByteArray &bytes, const std::vector<SiteLine> &stored)
{
    SiteFile file;
    // Neither UTF-8 nor GB18030 text holds a zero byte; UTF-16 without its mark does.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") && bytes.contains('\0')) {
        file.errors.push_back({1, QStringLiteral("文件是没有字节顺序标记的 UTF-16 文本，或不是文本文件（含有零字节）："
                                                 "请另存为 UTF-8 后再导入。%1").arg(QString::fromUtf8(kEncodingsRead))});
        return file;
    }
    const QString text = Decode(bytes, file.encoding);
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    QStringList fields;
    bool header = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i + 1);
        QStringView line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() && !header)
            continue;
        if (!SplitCsvLine(line, fields)) {
            file.errors.push_back({lineNumber, QStringLiteral("引号不成对：用双引号括起的值要以双引号结束，值中的双引号写成两个")});
            header = false;
            continue;
        }
        if (header) {
            CheckHeader(fields, file.errors);
            header = false;
            continue;
        }
        SiteLine site;
        if (CheckLine(lineNumber, fields, site, file.errors))
            file.sites.push_back(site);
    }
    CheckTogether(file.sites, stored, file.errors);
    std::stable_sort(file.errors.begin(), file.errors.end(),
                     [](const SiteLineError &a, const SiteLineError &b) { return a.line < b.line; });
    return file;
}

std::vector<SiteLine> StoredSites(platform::Connection &connection)
{
    const platform::RowSet rows = connection.query(
        QStringLiteral("SELECT site_code, site_name, superior_site, site_type, province FROM tab_site"));
    std::vector<SiteLine> sites;
    sites.reserve(size_t(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r)
        sites.push_back({0, rows.at(r, 0).toString(), rows.at(r, 1).toString(), rows.at(r, 2).toString(),
                         rows.at(r, 3).toString(), rows.at(r, 4).toString()});
    return sites;
}

SiteImportCount WriteSites(platform::Connection &connection, const std::vector<SiteLine> &sites,
                           const std::vector<SiteLine> &stored)
{
    QSet<QString> storedCodes;
    for (const SiteLine &site : stored)
        storedCodes.insert(site.code);
    SiteImportCount count;
    Progress progress(QStringLiteral("导入站点"), qint64(sites.size()));
    connection.runInTransaction([&] {
        for (size_t first = 0; first < sites.size(); first += kRowsPerStatement) {
            const size_t end = std::min(sites.size(), first + kRowsPerStatement);
            QStringList values;
            platform::Params params;
            for (size_t i = first; i < end; ++i) {
                const SiteLine &site = sites[i];
                const QString n = QString::number(i - first);
                values.append(QStringLiteral("(:c%1, :n%1, :s%1, :t%1, :p%1)").arg(n));
                params.append({u'c' + n, site.code});
                params.append({u'n' + n, site.name});
                params.append({u's' + n, NullIfEmpty(site.superior)});
                params.append({u't' + n, NullIfEmpty(site.type)});
                params.append({u'p' + n, NullIfEmpty(site.province)});
                if (storedCodes.contains(site.code))
                    ++count.updated;
                else
                    ++count.inserted;
            }
            connection.execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, superior_site, site_type, province) VALUES ")
                                   + values.join(QStringLiteral(", "))
                                   + QStringLiteral(" ON CONFLICT (site_code) DO UPDATE SET site_name = excluded.site_name, "
                                                    "superior_site = excluded.superior_site, site_type = excluded.site_type, "
                                                    "province = excluded.province"),
                               params);
            progress.advance(qint64(end));
        }
    });
    progress.finish();
    return count;
}
