/*
 * Fills an empty database with a small site network and sample notices, and wraps plain text as
 * RTF for the notice bodies. The data sits in two constant tables of UTF-8 literals.
 * CreateDemoDatabase brings the schema up to date, looks whether tab_site has rows, and otherwise
 * inserts both tables in one transaction, passing each notice body through PlainTextRtf. Notice
 * times are stored relative to the moment of filling, so a fresh demo looks recent.
 * DemoDatabasePath only names the file; opening the connection is left to the caller.
 */
#include "host/DemoData.h"

#include "platform/db/Connection.h"
#include "platform/text/Codepage.h"
#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QUuid>

namespace {

// One row of tab_site. The texts are UTF-8 and have to be read with QString::fromUtf8, since a
// Latin-1 conversion would garble the Chinese names.
struct DemoSite
{
    const char *code;
    const char *name;
    // The code, not the name, of the site above: 510101 points to 510100, which points to 510000
    // and then 200000. An empty string marks the top of the tree and is stored as NULL.
    const char *superior;
    const char *type;
    const char *province;
};

// Head office, one distribution centre per province, branches below it, outlets below those.
const DemoSite kSites[] = {
    {"200000", "上海总部", "", "总部", "上海市"},
    {"510000", "广东分拨中心", "200000", "分拨中心", "广东省"},
    {"510100", "广州分部", "510000", "分部", "广东省"},
    {"510101", "广州天河网点", "510100", "网点", "广东省"},
    {"510102", "广州白云网点", "510100", "网点", "广东省"},
    {"510103", "广州番禺网点", "510100", "网点", "广东省"},
    {"518000", "深圳分部", "510000", "分部", "广东省"},
    {"518001", "深圳南山网点", "518000", "网点", "广东省"},
    {"518002", "深圳福田网点", "518000", "网点", "广东省"},
    {"518003", "深圳宝安网点", "518000", "网点", "广东省"},
    {"523000", "东莞分部", "510000", "分部", "广东省"},
    {"523001", "东莞长安网点", "523000", "网点", "广东省"},
    {"523002", "东莞虎门网点", "523000", "网点", "广东省"},
    {"528000", "佛山分部", "510000", "分部", "广东省"},
    {"528001", "佛山南海网点", "528000", "网点", "广东省"},
    {"528002", "佛山顺德网点", "528000", "网点", "广东省"},
    {"410000", "湖南分拨中心", "200000", "分拨中心", "湖南省"},
    {"410100", "长沙分部", "410000", "分部", "湖南省"},
    {"410101", "长沙岳麓网点", "410100", "网点", "湖南省"},
    {"410102", "长沙雨花网点", "410100", "网点", "湖南省"},
    {"412000", "株洲分部", "410000", "分部", "湖南省"},
    {"412001", "株洲荷塘网点", "412000", "网点", "湖南省"},
    {"350000", "福建分拨中心", "200000", "分拨中心", "福建省"},
    {"350100", "福州分部", "350000", "分部", "福建省"},
    {"350101", "福州鼓楼网点", "350100", "网点", "福建省"},
    {"361000", "厦门分部", "350000", "分部", "福建省"},
    {"361001", "厦门思明网点", "361000", "网点", "福建省"},
    {"361002", "厦门湖里网点", "361000", "网点", "福建省"},
    {"310000", "浙江分拨中心", "200000", "分拨中心", "浙江省"},
    {"310100", "杭州分部", "310000", "分部", "浙江省"},
    {"310101", "杭州西湖网点", "310100", "网点", "浙江省"},
    {"310102", "杭州余杭网点", "310100", "网点", "浙江省"},
    {"315000", "宁波分部", "310000", "分部", "浙江省"},
    {"315001", "宁波鄞州网点", "315000", "网点", "浙江省"},
    {"315002", "宁波北仑网点", "315000", "网点", "浙江省"},
};

// One row of tab_notice before its time, RTF body and file path are worked out. The int flags are
// bound to their columns unchanged as 0 or 1.
struct DemoNotice
{
    // Age in whole hours at the time of filling; a larger number gives an older notice.
    int hoursAgo;
    const char *sendSite;
    const char *person;
    const char *title;
    // Site names, not codes, with a semicolon before the first, between them and after the last.
    // Keep both outer semicolons when adding a row, so that each name stands between two
    // delimiters.
    const char *recSites;
    const char *body;
    int allowReply;
    int mustSee;
    int mustReply;
    // Either "ALL" or the name of a single employee.
    const char *specifyPerson;
    bool withFile;
};

// Sites are referred to by name here, so renaming a row of kSites means changing the senders and
// receivers below as well. The rows run from the oldest notice to the newest.
const DemoNotice kNotices[] = {
    {30, "上海总部", "王芳", "关于节假日期间延长营业时间的通知", ";广东分拨中心;湖南分拨中心;福建分拨中心;浙江分拨中心;",
     "各分拨中心：\n节假日期间各网点营业时间延长至晚上22:00，请合理安排人员值班。\n上海总部 运营管理部",
     0, 1, 0, "ALL", false},
    {26, "上海总部", "赵强", "请于本周五前上报上月破损件统计", ";广东分拨中心;湖南分拨中心;",
     "请各分拨中心汇总辖区内上月的破损件数量、原因及处理结果，于本周五下班前回复本消息。", 1, 1, 1, "ALL", false},
    {20, "深圳分部", "陈静", "深圳南山网点新增夜间收件班次", ";广东分拨中心;广州分部;",
     "自下周一起，深圳南山网点新增 20:00-23:00 夜间收件班次，如有疑问请回复。", 1, 0, 0, "ALL", false},
    {12, "广州分部", "刘洋", "回复：关于中转车辆调度的问题", ";广东分拨中心;",
     "李经理：\n明早 6:30 的中转车已安排两台 9.6 米厢车，司机电话已发至调度群。", 1, 0, 0, "李明", false},
    {8, "湖南分拨中心", "周敏", "问题件：单号 7731 0045 2286 收件地址不详",
     ";广东分拨中心;", "该件收件地址只写到“天河区”，电话无人接听，请协助联系寄件网点确认地址。", 1, 1, 0, "ALL", false},
    {6, "浙江分拨中心", "孙丽", "问题件:单号 6620 1187 3409 外包装破损待确认", ";广东分拨中心;",
     "该件到达杭州时外包装破损，内件待收件人确认，请在问题件菜单下跟进处理。", 0, 0, 0, "ALL", false},
    {5, "上海总部", "王芳", "本季度操作规范更新（见附件）", ";广东分拨中心;湖南分拨中心;福建分拨中心;浙江分拨中心;",
     "本季度操作规范已更新，详见附件，请组织各网点学习。", 0, 1, 0, "ALL", true},
    {3, "福建分拨中心", "黄磊", "台风天气运输安全提醒", ";广东分拨中心;浙江分拨中心;",
     "受台风影响，未来两天闽粤沿线高速可能封闭，请提前调整干线班次。", 1, 0, 0, "ALL", false},
    {2, "广东分拨中心", "李明", "本周末分拣线检修安排", ";广州分部;深圳分部;东莞分部;佛山分部;",
     "本周六 22:00 至周日 6:00 分拣线停机检修，期间到件改为人工分拣。", 1, 0, 0, "ALL", false},
};

// Every part is zero-padded and the largest unit comes first, so comparing two of these texts as
// strings gives the same order as comparing the times.
QString dateTimeText(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// mkpath also succeeds when the folder is already there, so repeated calls do no harm. The folder
// has to exist first because SQLite creates a missing database file but not its directory.
QString DemoDatabasePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("notice-demo.sqlite"));
}

QString PlainTextRtf(const QString &text)
{
    // Opens the RTF group that the last line's closing brace ends. The space after the final
    // control word is its delimiter and is swallowed by an RTF reader, so the text itself starts
    // right behind it.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang2052{\\fonttbl{\\f0\\fnil\\fcharset134 "
                     "\\'cb\\'ce\\'cc\\'e5;}}\r\n\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs18 ";
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (QChar ch : lines.at(i)) {
            const char16_t unit = ch.unicode();
            // These three characters are RTF syntax; left bare they would start a control word or
            // shift the group nesting. For example, a{b becomes a\{b.
            if (unit == '\\' || unit == '{' || unit == '}') {
                out += '\\';
                out += char(unit);
            } else if (unit >= 0x20 && unit < 0x80) {
                out += char(unit);
            } else {
                // Everything else is written as the bytes of its code page 936 form, each as \'hh:
                // 中 has the bytes D6 D0 and becomes \'d6\'d0. The padding keeps two digits for
                // small values, so a tab gives \'09.
                const QByteArray bytes = platform::EncodeCodePage(QStringView(&ch, 1), platform::kCodePageChinese);
                // The loop variable is unsigned because a plain char may be signed, and a byte
                // such as D6 would then reach number() as a negative value.
                for (unsigned char byte : bytes)
                    out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
            }
        }
        // Each line ends in \par, and the last one also closes the group. Splitting an empty text
        // still yields one empty line, so the brace is written in that case too.
        out += i + 1 < lines.size() ? "\\par\r\n" : "\\par\r\n}\r\n";
    }
    // The buffer holds ASCII alone by now, so this conversion loses nothing.
    return QString::fromLatin1(out);
}

bool CreateDemoDatabase(platform::Connection &connection)
{
    InitSchema(connection);   // a demo file of an older version is brought up to date
    // The count comes after InitSchema because it needs tab_site to exist. A single site is enough
    // to stop the filling, which keeps a second start from inserting everything twice.
    const platform::RowSet existing = connection.query(QStringLiteral("select count(*) from tab_site"));
    if (existing.rowCount() == 1 && existing.at(0, 0).toLongLong() > 0)
        return false;

    // Taken once, so that the distances between the notices are exactly those in the table.
    const QDateTime now = QDateTime::currentDateTime();
    // Sites and notices belong in one transaction: the check above looks at tab_site alone, so
    // sites stored without their notices would make the next run skip the notices.
    connection.runInTransaction([&] {
        for (const DemoSite &site : kSites) {
            connection.execute(
                QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type, province) "
                               "values (:code, :name, :superior, :type, :province)"),
                {{QStringLiteral("code"), QString::fromUtf8(site.code)},
                 {QStringLiteral("name"), QString::fromUtf8(site.name)},
                 {QStringLiteral("superior"), *site.superior ? QVariant(QString::fromUtf8(site.superior)) : QVariant()},
                 {QStringLiteral("type"), QString::fromUtf8(site.type)},
                 {QStringLiteral("province"), QString::fromUtf8(site.province)}});
        }
        for (const DemoNotice &notice : kNotices) {
            // Widened to qint64 before multiplying; 30 hours become -108000 seconds.
            const QDateTime sent = now.addSecs(-qint64(notice.hoursAgo) * 3600);
            // Stays a null QVariant for a notice without an attachment. Otherwise it has the form
            // date\site\{GUID}.docx with backslashes, and the GUID differs with every filling.
            // Just the path is recorded; no file is made here.
            QVariant filePath;
            if (notice.withFile)
                filePath = QString(sent.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\\')
                           + QString::fromUtf8(notice.sendSite) + QLatin1Char('\\')
                           + QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + QStringLiteral(".docx"));
            connection.execute(
                QStringLiteral("insert into tab_notice (NOTICE_DATETIME, SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, "
                               "CONTENT1, CONTENT2, ALLOW_RESTORE, BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON, FILE_PATH) "
                               "values (:at, :send, :person, :title, :rec, :c0, :c1, :c2, :allow, :see, :reply, "
                               ":specify, :file)"),
                {{QStringLiteral("at"), dateTimeText(sent)},
                 {QStringLiteral("send"), QString::fromUtf8(notice.sendSite)},
                 {QStringLiteral("person"), QString::fromUtf8(notice.person)},
                 {QStringLiteral("title"), QString::fromUtf8(notice.title)},
                 {QStringLiteral("rec"), QString::fromUtf8(notice.recSites)},
                 {QStringLiteral("c0"), PlainTextRtf(QString::fromUtf8(notice.body))},
                 {QStringLiteral("c1"), QString()},
                 {QStringLiteral("c2"), QString()},
                 {QStringLiteral("allow"), notice.allowReply},
                 {QStringLiteral("see"), notice.mustSee},
                 {QStringLiteral("reply"), notice.mustReply},
                 {QStringLiteral("specify"), QString::fromUtf8(notice.specifyPerson)},
                 {QStringLiteral("file"), filePath}});
        }
    });
    return true;
}
