// notice-admin against SQLite and PostgreSQL: schema, init, import-sites, purge, stats.
#include "platform/text/Codepage.h"
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"

#include "OlderSchema.h"

#include "support/TestDatabase.h"
#include "support/TestFtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using platform::Connection;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

ToolRun RunTool(const QStringList &args, const QString &program = QStringLiteral(NOTICE_ADMIN_TOOL))
{
    QProcess process;
    process.start(program, args);
    ToolRun run;
    if (!process.waitForStarted() || !process.waitForFinished(240000)) {
        ADD_FAILURE() << "did not run: " << program.toStdString();
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString Listing(Connection &db, const QString &sql)
{
    QString text;
    const platform::RowSet rows = db.query(sql);
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rows.columns.size(); ++c)
            cells << rows.at(r, c).toString();
        text += cells.join(u'|') + u'\n';
    }
    return text;
}

// Tables, columns, constraints and indexes, without the version table.
QString Catalogue(Connection &db)
{
    if (db.dialect() == Connection::Dialect::Sqlite)
        return Listing(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                          "WHERE name <> 'notice_schema_version' ORDER BY type, name"));
    return Listing(db, QStringLiteral("SELECT table_name, column_name, data_type, character_maximum_length, is_nullable, "
                                      "column_default FROM information_schema.columns WHERE table_schema = 'public' "
                                      "AND table_name <> 'notice_schema_version' ORDER BY 1, 2"))
        + Listing(db, QStringLiteral("SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' "
                                     "AND tablename <> 'notice_schema_version' ORDER BY 2"))
        + Listing(db, QStringLiteral("SELECT c.relname, con.conname, pg_get_constraintdef(con.oid) FROM pg_constraint con "
                                     "JOIN pg_class c ON c.oid = con.conrelid WHERE c.relname LIKE 'tab_%' ORDER BY 1, 2"))
        + Listing(db, QStringLiteral("SELECT relname, array_to_string(reloptions, ',') FROM pg_class "
                                     "WHERE relname LIKE 'tab_%' ORDER BY 1"));
}

// A database of the test run, with an ini file that points notice-admin at it.
class AdminTool : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "no database";
        const platform::ConnectionSettings &s = db->settings();
        ini = m_dir.filePath(QStringLiteral("notice-host.ini"));
        QString text = QStringLiteral("[identity]\nsite=A\n[database]\ndriver=%1\ndatabase=%2\n").arg(s.driver, s.database);
        if (GetParam() == Backend::Postgres)
            text += QStringLiteral("host=%1\nport=%2\nuser=%3\n").arg(s.host).arg(s.port).arg(s.user);
        Write(ini, text.toUtf8());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    ToolRun admin(QStringList args) { return RunTool(args << QStringLiteral("--config") << ini); }

    void dropTables()
    {
        // Those whose rules or keys name another table first.
        for (const char *table : {"tab_site_login", "tab_notice_see", "tab_notice", "tab_site", "tab_notice_recipient",
                                  "tab_notice_recipient_name", "notice_schema_version"})
            db->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
    }

    // The schema as it was before notice_schema_version: on SQLite without the length checks and
    // the recipient tables.
    void makeVersionOne()
    {
        dropTables();
        static const QRegularExpression check(QStringLiteral("\\s*CONSTRAINT \\w+ CHECK \\(length\\(\\w+\\) <= \\d+\\)"));
        for (QString statement : SchemaStatements(db->dialect()))
            if (!statement.contains(QStringLiteral("tab_notice_recipient")))
                db->execute(statement.remove(check));
    }

    // Version 3: today's schema without the SQLite recipient tables and their triggers.
    void makeVersionThree()
    {
        initialise();
        if (db->dialect() == Connection::Dialect::Sqlite) {
            for (const char *trigger : {"tab_notice_recipient_insert", "tab_notice_recipient_delete", "tab_notice_recipient_update"})
                db->execute(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)));
            for (const char *table : {"tab_notice_recipient", "tab_notice_recipient_name"})
                db->execute(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        }
        db->execute(QStringLiteral("UPDATE notice_schema_version SET version = 3"));
    }

    void initialise()
    {
        dropTables();
        const ToolRun run = admin({QStringLiteral("init")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    std::unique_ptr<Connection> db;
    QString ini;

private:
    QTemporaryDir m_dir;
};

TEST_P(AdminTool, SchemaOutputAppliedByTheDatabaseClientGivesTheModulesTables)
{
    const QString expected = Catalogue(*db);
    const ToolRun schema = RunTool({QStringLiteral("schema"), QStringLiteral("--dialect"),
                                GetParam() == Backend::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgres")});
    ASSERT_EQ(schema.exitCode, 0) << schema.err.toStdString();
    const QString sqlFile = path(QStringLiteral("schema.sql"));
    Write(sqlFile, schema.out.toUtf8());
    dropTables();

    QProcess client;
    if (GetParam() == Backend::Sqlite) {
        client.setStandardInputFile(sqlFile);
        client.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")), {QStringLiteral("-bail"), db->settings().database});
    } else {
        const platform::ConnectionSettings &s = db->settings();
        client.start(QStandardPaths::findExecutable(QStringLiteral("psql")),
                     {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                      QStringLiteral("-h"), s.host, QStringLiteral("-p"), QString::number(s.port), QStringLiteral("-U"), s.user,
                      QStringLiteral("-d"), s.database, QStringLiteral("-f"), sqlFile});
    }
    ASSERT_TRUE(client.waitForFinished(60000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(Catalogue(*db), expected);
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);

    // The database init creates is the same, and init finds it current.
    dropTables();
    EXPECT_EQ(admin({QStringLiteral("init")}).out, QStringLiteral("created\n"));
    EXPECT_EQ(Catalogue(*db), expected);
}

TEST_P(AdminTool, InitCreatesThenFindsTheSchemaUpToDate)
{
    dropTables();
    const ToolRun first = admin({QStringLiteral("init")});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("created\n"));
    // --config before the command as well as after it.
    const ToolRun second = RunTool({QStringLiteral("--config"), ini, QStringLiteral("init")});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("up to date\n"));
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
}

TEST_P(AdminTool, InitUpgradesAVersionOneDatabaseKeepingItsRows)
{
    makeVersionOne();
    db->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES ('甲站', '张三', '旧消息', ';乙站;')"));
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) SELECT GUID, '乙站', '李四' FROM tab_notice"));
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('1', '甲站')"));
    const QString before = Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE FROM tab_notice"))
        + Listing(*db, QStringLiteral("SELECT GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE FROM tab_notice_see"));
    EXPECT_EQ(InstalledSchemaVersion(*db), 1);

    const ToolRun run = admin({QStringLiteral("init")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(IsUpgradeReport(run.out, 1)) << run.out.toStdString();
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE FROM tab_notice"))
                  + Listing(*db, QStringLiteral("SELECT GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE FROM tab_notice_see")),
              before);
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT site_code, site_name FROM tab_site")), QStringLiteral("1|甲站\n"));
    // The limits hold now, on SQLite too.
    EXPECT_THROW(db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE) VALUES (:t)"), {{QStringLiteral("t"), QString(101, u'x')}}),
                 platform::DatabaseError);
    EXPECT_EQ(admin({QStringLiteral("init")}).out, QStringLiteral("up to date\n"));
}

// Version 3 to 4 (SQLite: the recipient tables and triggers) keeps every row and fills the
// recipient rows from the stored notices: the site queries find them, and rows written after.
TEST_P(AdminTool, InitUpgradesAVersionThreeDatabaseWhoseNoticesAreFoundAfterwards)
{
    initialise();
    const QString current = Catalogue(*db);
    makeVersionThree();
    EXPECT_EQ(InstalledSchemaVersion(*db), 3);
    db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE, BL_MUST_SEE) VALUES "
                               "('甲乙', ';甲站;乙站;', 1), ('乙', ';乙站;', 0), ('甲甲', ';甲站甲;', 1), "
                               "('引号', ';\"引\\号\";甲站;', 0), ('分段一', ';丙站;甲站;', 1), ('分段二', ';丁站;', 1)"));
    const QString rows = Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE, REC_SITE FROM tab_notice ORDER BY TITLE"));

    const ToolRun run = admin({QStringLiteral("init")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(IsUpgradeReport(run.out, 3)) << run.out.toStdString();
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
    EXPECT_EQ(Catalogue(*db), current);
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE, REC_SITE FROM tab_notice ORDER BY TITLE")), rows);

    db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE, BL_MUST_SEE) VALUES ('新', ';甲站;', 0)"));
    const struct
    {
        const char *site;
        const char *unread;
        const char *mustRead;
    } cases[] = {
        {"甲站", "分段一|引号|新|甲乙", "分段一|甲乙"},
        {"乙站", "乙|甲乙", "甲乙"},
        {"\"引\\号\"", "引号", ""},
        {"丁站", "分段二", "分段二"},
        {"甲", "", ""},
    };
    auto titles = [&](const NoticeStatement &st) {
        QStringList out;
        const platform::RowSet r = db->query(st.sql, st.params);
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.at(i, r.columns.indexOf(QStringLiteral("标题"))).toString();
        out.sort();
        return out.join(u'|');
    };
    for (const auto &c : cases) {
        const QString site = QString::fromUtf8(c.site);
        EXPECT_EQ(titles(UnreadNoticesStatement(db->dialect(), site, QStringLiteral("张三"), QStringLiteral("张三"))),
                  QString::fromUtf8(c.unread)) << c.site;
        EXPECT_EQ(titles(MustReadNoticesStatement(db->dialect(), site, QStringLiteral("张三"))), QString::fromUtf8(c.mustRead)) << c.site;
    }
    EXPECT_EQ(admin({QStringLiteral("init")}).out, QStringLiteral("up to date\n"));
}

TEST_P(AdminTool, InitRefusesAnUpgradeThatWouldLoseAValueAndChangesNothing)
{
    if (GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "PostgreSQL has always refused values over the width";
    makeVersionOne();
    db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE) VALUES (:t)"), {{QStringLiteral("t"), QString(120, u'题')}});
    const ToolRun run = admin({QStringLiteral("init")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QStringLiteral("表 tab_notice 中有 1 行的标题（title）超过 100 个字符"))) << run.err.toStdString();
    EXPECT_EQ(InstalledSchemaVersion(*db), 1);
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT length(TITLE) FROM tab_notice")), QStringLiteral("120\n"));
}

TEST_P(AdminTool, InitRefusesADatabaseOfANewerVersion)
{
    initialise();
    db->execute(QStringLiteral("UPDATE notice_schema_version SET version = %1").arg(kSchemaVersion + 1));
    const ToolRun run = admin({QStringLiteral("init")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("请使用新版本的 notice-admin"))) << run.err.toStdString();
}

// Version 5 to 6 keeps every row and builds the recipient rows keyed by time from the stored
// notices: each site's queries of a window of days find exactly its notices of that window, rows
// written afterwards too, and (PostgreSQL) a site's role mapped before the upgrade reads them
// under the rules. A client refuses the database until it is upgraded.
TEST_P(AdminTool, InitUpgradesAVersionFiveDatabaseWhoseSitesFindTheirNoticesOfAWindow)
{
    initialise();
    const QString current = Catalogue(*db);
    const bool pg = GetParam() == Backend::Postgres;
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('1', '甲站'), ('2', '乙站'), ('3', '丙站')"));
    std::unique_ptr<TestSiteRole> role;
    if (pg)
        role = std::make_unique<TestSiteRole>(*db, QStringLiteral("甲站"));
    const QString daysAgo = pg ? QStringLiteral("LOCALTIMESTAMP(0) - INTERVAL '%1 days'")
                               : QStringLiteral("datetime('now', 'localtime', '-%1 days')");
    const struct
    {
        const char *title;
        const char *recipients;
        int days;
    } notices[] = {
        {"甲乙", ";甲站;乙站;", 0}, {"乙", ";乙站;", 1}, {"甲旧", ";甲站;", 5}, {"甲很旧", ";甲站;丙站;", 40},
        {"重名", ";甲站;甲站;", 2}, {"首尾", "甲站;乙站", 0}, {"空", "", 0}, {"甲甲", ";甲站甲;", 0},
    };
    for (const auto &n : notices)
        db->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, NOTICE_DATETIME) "
                                   "VALUES ('丙站', '王五', :t, :r, %1)").arg(daysAgo.arg(n.days)),
                    {{QStringLiteral("t"), QString::fromUtf8(n.title)}, {QStringLiteral("r"), QString::fromUtf8(n.recipients)}});
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                               "SELECT GUID, '甲站', '张三' FROM tab_notice WHERE TITLE = '甲旧'"));
    const QString rows = Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE, REC_SITE FROM tab_notice ORDER BY TITLE"))
        + Listing(*db, QStringLiteral("SELECT GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE FROM tab_notice_see"));
    for (const QString &statement : VersionFiveStatements(db->dialect()))
        db->execute(statement);
    ASSERT_EQ(InstalledSchemaVersion(*db), 5);
    EXPECT_TRUE(SchemaProblemForClient(*db).contains(QStringLiteral("notice-admin init")));

    const ToolRun run = admin({QStringLiteral("init")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(IsUpgradeReport(run.out, 5)) << run.out.toStdString();
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
    EXPECT_TRUE(SchemaProblemForClient(*db).isEmpty());
    EXPECT_EQ(Catalogue(*db), current);
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT GUID, NOTICE_DATETIME, TITLE, REC_SITE FROM tab_notice ORDER BY TITLE"))
                  + Listing(*db, QStringLiteral("SELECT GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE FROM tab_notice_see")),
              rows);
    // PostgreSQL keeps the names enclosed in semicolons, SQLite every piece (its queries check).
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_notice_recipient")), pg ? QStringLiteral("8\n") : QStringLiteral("10\n"));

    db->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES ('丙站', '王五', '新', ';甲站;')"));
    auto titles = [&](Connection &on, const NoticeStatement &st) {
        QStringList out;
        const platform::RowSet r = on.query(st.sql, st.params);
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.at(i, r.columns.indexOf(QStringLiteral("标题"))).toString();
        out.sort();
        return out.join(u'|');
    };
    const QDateTime now = QDateTime::currentDateTime();
    auto received = [&](const QString &site, int fromDays) {
        ReceivedFilter f;
        f.site = site;
        f.person = QStringLiteral("张三");
        f.specifyPerson = f.person;
        f.start = now.addDays(-fromDays);
        f.end = now.addSecs(600);
        return ReceivedNoticesStatement(db->dialect(), f);
    };
    const struct
    {
        const char *site;
        const char *unread;
        const char *week;
        const char *twoMonths;
    } cases[] = {
        {"甲站", "新|甲乙|重名", "新|甲乙|甲旧|重名", "新|甲乙|甲很旧|甲旧|重名"},
        {"乙站", "乙|甲乙", "乙|甲乙", "乙|甲乙"},
        {"丙站", "", "", "甲很旧"},
        {"甲", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString site = QString::fromUtf8(c.site);
        EXPECT_EQ(titles(*db, UnreadNoticesStatement(db->dialect(), site, QStringLiteral("张三"), QStringLiteral("张三"))),
                  QString::fromUtf8(c.unread)) << c.site;
        EXPECT_EQ(titles(*db, received(site, 7)), QString::fromUtf8(c.week)) << c.site;
        EXPECT_EQ(titles(*db, received(site, 60)), QString::fromUtf8(c.twoMonths)) << c.site;
    }
    if (pg) {
        std::unique_ptr<Connection> as = role->connect();
        EXPECT_EQ(titles(*as, received(QStringLiteral("甲站"), 60)), QString::fromUtf8(cases[0].twoMonths));
        EXPECT_EQ(as->query(QStringLiteral("SELECT count(*) FROM tab_notice")).at(0, 0).toInt(), 5);
    }
    EXPECT_EQ(admin({QStringLiteral("init")}).out, QStringLiteral("up to date\n"));
}

enum class FileEncoding { Utf8, Gb18030, Utf16Le, Utf16Be, Utf16LeNoMark };

struct ImportCase
{
    const char *name;
    QByteArray file;          // UTF-8; written in the encoding
    FileEncoding encoding;
    int exitCode;
    QStringList messages;     // lines of standard error (exit 1) or standard output (exit 0)
    QString rows;             // tab_site afterwards, by code
};

const QByteArray kHeader = "site_code,site_name,superior_site,site_type,province\n";
// Stored before every case.
const char *const kStoredSite = "INSERT INTO tab_site (site_code, site_name, site_type) VALUES ('100', '旧总部', '总部')";
const QString kStoredRows = QStringLiteral("100|旧总部||总部|\n");

const ImportCase kImportCases[] = {
    {"good_file", kHeader + "200,上海总部,,总部,上海市\n510,广东分拨中心,200,分拨中心,广东省\r\n"
                            "\"511\",\"广州\"\"天河\"\"网点, 一\",510,网点,广东省\n\n",
     FileEncoding::Utf8, 0, {QStringLiteral("已导入 3 个站点：新增 3 个，更新 0 个（文件编码 UTF-8）")},
     QStringLiteral("100|旧总部||总部|\n200|上海总部||总部|上海市\n510|广东分拨中心|200|分拨中心|广东省\n511|广州\"天河\"网点, 一|510|网点|广东省\n")},
    {"updates_by_code", "\xEF\xBB\xBF站点编号,站点名称,上级站点,站点类型,省份\n100,总部,,总部,北京市\n101,北京分部,100,分部,北京市\n",
     FileEncoding::Utf8, 0, {QStringLiteral("已导入 2 个站点：新增 1 个，更新 1 个（文件编码 UTF-8）")},
     QStringLiteral("100|总部||总部|北京市\n101|北京分部|100|分部|北京市\n")},
    {"gb18030_file", kHeader + "200,上海总部,,总部,上海市\n201,浦东𠀀网点,200,网点,上海市\n",
     FileEncoding::Gb18030, 0, {QStringLiteral("已导入 2 个站点：新增 2 个，更新 0 个（文件编码 GB18030）")},
     kStoredRows + QStringLiteral("200|上海总部||总部|上海市\n201|浦东𠀀网点|200|网点|上海市\n")},
    {"name_with_semicolon", kHeader + "200,上海;总部,,总部,上海市\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 2 行：站点名称“上海;总部”含有分号“;”：站点列表用分号分隔站点名称，请去掉分号")}, kStoredRows},
    {"empty_code_and_name", kHeader + "200,上海总部,,,\n,无编号,,,\n300,,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 3 行：站点编号为空"), QStringLiteral("第 4 行：站点名称为空")}, kStoredRows},
    {"repeated_code", kHeader + "200,上海总部,,,\n201,浦东,200,,\n200,上海,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 4 行：站点编号“200”重复：第 2 行已有这个编号")}, kStoredRows},
    {"repeated_name", kHeader + "200,上海总部,,,\n201,上海总部,,,\n300,旧总部,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 3 行：站点名称“上海总部”重复：第 2 行已有这个名称"),
                QStringLiteral("第 4 行：站点名称“旧总部”已是数据库中站点 100 的名称：站点名称不能重复")}, kStoredRows},
    {"superior_cycle", kHeader + "200,甲,300,,\n300,乙,400,,\n400,丙,200,,\n500,丁,500,,\n600,戊,200,,\n100,旧总部,600,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 2 行：上级站点“300”使上下级形成环：200 → 300 → 400 → 200"),
                QStringLiteral("第 3 行：上级站点“400”使上下级形成环：200 → 300 → 400 → 200"),
                QStringLiteral("第 4 行：上级站点“200”使上下级形成环：200 → 300 → 400 → 200"),
                QStringLiteral("第 5 行：上级站点是它自己")}, kStoredRows},
    {"unknown_superior", kHeader + "200,甲,999,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 2 行：上级站点“999”不存在：文件和数据库中都没有这个站点编号")}, kStoredRows},
    {"bad_shape", "code,name\n200,甲,,,,\n201,\"乙,,,\n202,丙,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 1 行：应是标题行"), QStringLiteral("第 2 行：应有 5 列"), QStringLiteral("第 3 行：引号不成对")}, kStoredRows},
    {"too_long", kHeader + "123456789012345678901,甲,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 2 行：站点编号最多 20 个字符，这一项有 21 个")}, kStoredRows},
    {"neither_utf8_nor_gb18030", kHeader + "200,\x81\x20,,,\n",
     FileEncoding::Utf8, 1, {QStringLiteral("第 2 行：站点名称含有无法识别的字符")}, kStoredRows},
    {"utf16le_with_mark", kHeader + "200,上海总部,,总部,上海市\r\n201,浦东𠀀网点,200,网点,上海市\r\n",
     FileEncoding::Utf16Le, 0, {QStringLiteral("已导入 2 个站点：新增 2 个，更新 0 个（文件编码 UTF-16LE）")},
     kStoredRows + QStringLiteral("200|上海总部||总部|上海市\n201|浦东𠀀网点|200|网点|上海市\n")},
    {"utf16be_with_mark", kHeader + "200,上海总部,,总部,上海市\n",
     FileEncoding::Utf16Be, 0, {QStringLiteral("已导入 1 个站点：新增 1 个，更新 0 个（文件编码 UTF-16BE）")},
     kStoredRows + QStringLiteral("200|上海总部||总部|上海市\n")},
    {"utf16_without_mark", kHeader + "200,上海总部,,总部,上海市\n",
     FileEncoding::Utf16LeNoMark, 1, {QStringLiteral("第 1 行：文件是没有字节顺序标记的 UTF-16 文本")}, kStoredRows},
};

QByteArray Encoded(const QByteArray &utf8, FileEncoding encoding)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    switch (encoding) {
    case FileEncoding::Utf8:
        return utf8;
    case FileEncoding::Gb18030:
        return platform::EncodeCodePage(text, platform::kCodePageGb18030);
    case FileEncoding::Utf16Le:
        out = "\xFF\xFE";
        [[fallthrough]];
    case FileEncoding::Utf16LeNoMark:
        for (const QChar c : text)
            out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return out;
    case FileEncoding::Utf16Be:
        out = "\xFE\xFF";
        for (const QChar c : text)
            out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return out;
    }
    return utf8;
}

class AdminImport : public AdminTool
{
};

TEST_P(AdminImport, ImportsAllOrNothing)
{
    initialise();
    db->execute(QString::fromUtf8(kStoredSite));
    for (const ImportCase &c : kImportCases) {
        SCOPED_TRACE(c.name);
        db->execute(QStringLiteral("DELETE FROM tab_site WHERE site_code <> '100'"));
        db->execute(QStringLiteral("UPDATE tab_site SET site_name = '旧总部', superior_site = NULL, site_type = '总部', province = NULL"));
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".csv"));
        Write(file, Encoded(c.file, c.encoding));
        const ToolRun run = admin({QStringLiteral("import-sites"), file});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QStringList lines = (c.exitCode == 0 ? run.out : run.err).split(u'\n', Qt::SkipEmptyParts);
        if (c.exitCode == 0) {
            EXPECT_EQ(lines, c.messages);
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        } else {
            // Each bad line once, in order, then the summary.
            ASSERT_EQ(lines.size(), c.messages.size() + 1) << run.err.toStdString();
            for (qsizetype i = 0; i < c.messages.size(); ++i)
                EXPECT_TRUE(lines[i].startsWith(c.messages[i])) << lines[i].toStdString();
            EXPECT_TRUE(lines.last().contains(QStringLiteral("一个站点也没有导入"))) << lines.last().toStdString();
        }
        EXPECT_EQ(Listing(*db, QStringLiteral("SELECT site_code, site_name, superior_site, site_type, province FROM tab_site ORDER BY site_code")),
                  c.rows);
    }
}

TEST_P(AdminImport, ImportsFortyThousandSitesQuietlyWhenNotOnATerminal)
{
    initialise();
    QByteArray file = kHeader;
    for (int i = 0; i < 40000; ++i) {
        const QByteArray superior = i == 0 ? QByteArray() : QByteArray::number(100000 + (i - 1) / 10);
        file += QByteArray::number(100000 + i) + ",站点" + QByteArray::number(i) + ',' + superior + ",网点,省" + QByteArray::number(i % 31) + '\n';
    }
    Write(path(QStringLiteral("big.csv")), file);
    const ToolRun run = admin({QStringLiteral("import-sites"), path(QStringLiteral("big.csv"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("已导入 40000 个站点：新增 40000 个，更新 0 个（文件编码 UTF-8）\n"));
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*), min(site_code), max(site_code) FROM tab_site")),
              QStringLiteral("40000|100000|139999\n"));
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT site_name, superior_site, province FROM tab_site WHERE site_code = '139999'")),
              QStringLiteral("站点39999|103999|省9\n"));

    // One bad line among them: still nothing changes.
    file.replace("139999,站点39999,103999", "139999,站点39999,139999");
    file.replace("120000,站点20000,", "120000,站点;20000,");
    Write(path(QStringLiteral("big.csv")), file);
    db->execute(QStringLiteral("UPDATE tab_site SET province = 'x'"));
    const ToolRun bad = admin({QStringLiteral("import-sites"), path(QStringLiteral("big.csv"))});
    EXPECT_EQ(bad.exitCode, 1);
    const QStringList lines = bad.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << bad.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("第 20002 行：站点名称“站点;20000”含有分号"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("第 40001 行：上级站点是它自己"));
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_site WHERE province = 'x'")), QStringLiteral("40000\n"));
}

TEST_P(AdminTool, CommandsOnADatabaseWithoutTablesAskForInit)
{
    dropTables();
    const ToolRun run = admin({QStringLiteral("stats")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("请先运行 notice-admin init"))) << run.err.toStdString();
}

class AdminPurge : public AdminTool
{
protected:
    // count notices of days age each, the first `seen` of them seen by two employees.
    void addNotices(int count, int days, const QString &title, int seen)
    {
        const QString when = db->dialect() == Connection::Dialect::Postgres
            ? QStringLiteral("LOCALTIMESTAMP(0) - INTERVAL '%1 days' - INTERVAL '1 minute'").arg(days)
            : QStringLiteral("datetime('now', 'localtime', '-%1 days', '-1 minutes')").arg(days);
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO tab_notice (NOTICE_DATETIME, TITLE, REC_SITE) SELECT %2, :title, ';乙;' FROM n")
                        .arg(count).arg(when),
                    {{QStringLiteral("title"), title}});
        for (const char *employee : {"张三", "李四"})
            db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) SELECT GUID, '乙', :e "
                                       "FROM tab_notice WHERE TITLE = :title ORDER BY GUID LIMIT %1").arg(seen),
                        {{QStringLiteral("e"), QString::fromUtf8(employee)}, {QStringLiteral("title"), title}});
    }
    QString kept()
    {
        return Listing(*db, QStringLiteral("SELECT n.TITLE, count(DISTINCT n.GUID), count(s.GUID) FROM tab_notice n "
                                           "LEFT JOIN tab_notice_see s ON s.GUID = n.GUID GROUP BY n.TITLE ORDER BY n.TITLE"));
    }
};

TEST_P(AdminPurge, DryRunCountsAndPurgeKeepsEverythingInsideTheRetention)
{
    initialise();
    addNotices(12000, 100, QStringLiteral("a-old"), 7000);
    addNotices(30, 31, QStringLiteral("b-just-past"), 30);
    addNotices(40, 29, QStringLiteral("c-inside"), 40);
    addNotices(50, 0, QStringLiteral("d-today"), 10);
    // Seen records of a notice deleted long ago, and of one deleted yesterday.
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE) VALUES "
                               "('{gone-old}', '乙', '张三', '2000-01-01 00:00:00'), ('{gone-new}', '乙', '张三', %1)")
                    .arg(db->dialect() == Connection::Dialect::Postgres ? QStringLiteral("LOCALTIMESTAMP(0)")
                                                                        : QStringLiteral("datetime('now', 'localtime')")));
    const QString all = kept();
    EXPECT_EQ(all, QStringLiteral("a-old|12000|14000\nb-just-past|30|60\nc-inside|40|80\nd-today|50|20\n"));

    const ToolRun dry = admin({QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("30"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("的 12030 条消息和 14061 条查看记录将被删除"))) << dry.out.toStdString();
    EXPECT_EQ(kept(), all);

    const ToolRun purge = admin({QStringLiteral("purge"), QStringLiteral("--older-than=30")});
    EXPECT_EQ(purge.exitCode, 0) << purge.err.toStdString();
    EXPECT_TRUE(purge.out.contains(QStringLiteral("的 12030 条消息和 14061 条查看记录"))) << purge.out.toStdString();
    EXPECT_TRUE(purge.err.isEmpty()) << purge.err.toStdString();
    EXPECT_EQ(kept(), QStringLiteral("c-inside|40|80\nd-today|50|20\n"));
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT GUID FROM tab_notice_see WHERE GUID LIKE '{gone%'")), QStringLiteral("{gone-new}\n"));

    const ToolRun stats = admin({QStringLiteral("stats")});
    EXPECT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    EXPECT_TRUE(stats.out.contains(QStringLiteral("tab_notice\t90 行\t"))) << stats.out.toStdString();
    EXPECT_TRUE(stats.out.contains(QStringLiteral("tab_notice_see\t101 行\t"))) << stats.out.toStdString();
    // SQLite: one recipient row for each notice kept, none for the purged ones.
    EXPECT_EQ(stats.out.contains(QStringLiteral("tab_notice_recipient\t90 行\t")), GetParam() == Backend::Sqlite)
        << stats.out.toStdString();
}

// The attachment store of the test run's FTP server in a base folder of its own, its values in
// a private secrets file that the configuration file names.
class AdminPurgeAttachments : public AdminPurge
{
protected:
    void SetUp() override
    {
        AdminPurge::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server = TestFtp();
        if (!server)
            GTEST_SKIP() << "no FTP server";
        base = server->newFolder(QStringLiteral("附件-"));
        writeSecrets({QStringLiteral("FTPNoticeAddress=") + server->host, QStringLiteral("FTPNoticeUser=") + server->user,
                      QStringLiteral("FTPNoticePassword=") + server->password, QStringLiteral("FTPNoticeDir=") + base,
                      QStringLiteral("FTPNoticePort=%1").arg(server->port)});
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("[secrets]\nfile=%1\nstore=no\n").arg(path(QStringLiteral("secrets.ini"))).toUtf8());
    }

    void writeSecrets(const QStringList &lines)
    {
        const QString secrets = path(QStringLiteral("secrets.ini"));
        Write(secrets, (QStringLiteral("[ftp]\n") + lines.join(u'\n') + u'\n').toUtf8());
        QFile::setPermissions(secrets, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A file below the base folder ('/' between folders), last changed hours ago.
    void storeFile(const QString &relative, int hours)
    {
        const QString disk = server->diskPath(base + u'/' + relative);
        QDir().mkpath(QFileInfo(disk).path());
        Write(disk, "attachment");
        QFile file(disk);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600LL * hours), QFileDevice::FileModificationTime));
    }
    bool stored(const QString &relative) const { return QFileInfo::exists(server->diskPath(base + u'/' + relative)); }

    // A notice published days ago whose FILE_PATH names the file.
    void addNoticeOf(const QString &relative, int days)
    {
        const QString when = db->dialect() == Connection::Dialect::Postgres
            ? QStringLiteral("LOCALTIMESTAMP(0) - INTERVAL '%1 days'").arg(days)
            : QStringLiteral("datetime('now', 'localtime', '-%1 days')").arg(days);
        db->execute(QStringLiteral("INSERT INTO tab_notice (NOTICE_DATETIME, TITLE, REC_SITE, FILE_PATH) VALUES (%1, 't', ';乙;', :path)").arg(when),
                    {{QStringLiteral("path"), QString(relative).replace(u'/', u'\\')}});
    }

    std::optional<TestFtpServer> server;
    QString base;
};

TEST_P(AdminPurgeAttachments, RemovesOldFilesNoNoticeRefersToAndTheFilesOfPurgedNotices)
{
    initialise();
    enum Notice { None, Kept, Purged, PurgedAndKept };
    struct Case
    {
        const char *name;
        QString path;
        int hours;
        Notice notice;
        bool goesAlone;         // purge --attachments
        bool goesWithNotices;   // purge --older-than 30 --attachments
    };
    const Case cases[] = {
        {"orphan, old", QStringLiteral("2024-03-09/广东 分拨中心/{B}.doc"), 72, None, true, true},
        {"orphan, new", QStringLiteral("2024-03-09/广东 分拨中心/{C}.doc"), 1, None, false, false},
        {"referenced, old", QStringLiteral("2024-03-09/广东 分拨中心/{A}.doc"), 72, Kept, false, false},
        {"temporary, old", QStringLiteral("2024-03-09/广东 分拨中心/.{D}.doc.part"), 72, None, true, true},
        {"temporary, new", QStringLiteral("2024-03-09/广东 分拨中心/.{E}.doc.part"), 1, None, false, false},
        {"of a purged notice, new", QStringLiteral("2024-01-01/乙站/{F}.rar"), 1, Purged, false, true},
        {"of a purged and a kept notice", QStringLiteral("2024-01-01/乙站/{G}.rar"), 1, PurgedAndKept, false, false},
        {"outside the date folders", QStringLiteral("{H}.doc"), 72, None, false, false},
        {"in a folder that is no date", QStringLiteral("旧的/乙站/{I}.doc"), 72, None, false, false},
        {"one folder too deep", QStringLiteral("2024-03-09/乙站/更深/{J}.doc"), 72, None, false, false},
        {"name with a backslash", QStringLiteral("2024-03-09/乙站/a\\b.doc"), 72, None, false, false},
    };
    for (const Case &c : cases) {
        storeFile(c.path, c.hours);
        if (c.notice == Kept || c.notice == PurgedAndKept)
            addNoticeOf(c.path, 0);
        if (c.notice == Purged || c.notice == PurgedAndKept)
            addNoticeOf(c.path, 100);
    }
    auto listed = [&](bool withNotices, const QString &prefix) {
        QStringList lines;
        for (const Case &c : cases)
            if (withNotices ? c.goesWithNotices : c.goesAlone)
                lines << prefix + QString(c.path).replace(u'/', u'\\');
        lines.sort();
        return lines;
    };
    auto printed = [](const ToolRun &run, const QString &prefix) {
        QStringList lines = run.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^") + prefix));
        lines.sort();
        return lines;
    };

    const ToolRun alone = admin({QStringLiteral("purge"), QStringLiteral("--attachments"), QStringLiteral("--dry-run")});
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    EXPECT_EQ(printed(alone, QStringLiteral("将删除附件 ")), listed(false, QStringLiteral("将删除附件 ")));
    EXPECT_TRUE(alone.out.contains(QStringLiteral("试运行：2 个附件将被删除"))) << alone.out.toStdString();

    const ToolRun dry = admin({QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("30"),
                               QStringLiteral("--attachments"), QStringLiteral("--dry-run")});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(printed(dry, QStringLiteral("将删除附件 ")), listed(true, QStringLiteral("将删除附件 ")));
    for (const Case &c : cases)
        EXPECT_TRUE(stored(c.path)) << "dry run removed: " << c.name;
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_notice")), QStringLiteral("4\n"));

    const ToolRun purge = admin({QStringLiteral("purge"), QStringLiteral("--older-than=30"), QStringLiteral("--attachments")});
    ASSERT_EQ(purge.exitCode, 0) << purge.err.toStdString();
    EXPECT_TRUE(purge.err.isEmpty()) << purge.err.toStdString();
    EXPECT_TRUE(purge.out.contains(QStringLiteral("的 2 条消息和 0 条查看记录"))) << purge.out.toStdString();
    EXPECT_EQ(printed(purge, QStringLiteral("已删除附件 ")), listed(true, QStringLiteral("已删除附件 ")));
    for (const Case &c : cases)
        EXPECT_EQ(stored(c.path), !c.goesWithNotices) << c.name;
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_notice")), QStringLiteral("2\n"));
}

TEST_P(AdminPurgeAttachments, MissingServerValuesStopThePurgeBeforeAnythingIsDeleted)
{
    initialise();
    addNotices(5, 100, QStringLiteral("old"), 0);
    storeFile(QStringLiteral("2024-03-09/乙站/{B}.doc"), 72);
    writeSecrets({QStringLiteral("FTPNoticeUser=") + server->user, QStringLiteral("FTPNoticeDir=") + base,
                  QStringLiteral("FTPNoticePort=%1").arg(server->port)});
    const ToolRun run = admin({QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("30"), QStringLiteral("--attachments")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("FTPNoticeAddress、FTPNoticePassword"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(base)) << run.err.toStdString();   // names, never values
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_notice")), QStringLiteral("5\n"));
    EXPECT_TRUE(stored(QStringLiteral("2024-03-09/乙站/{B}.doc")));

    // A server that refuses the login stops it as well.
    writeSecrets({QStringLiteral("FTPNoticeAddress=") + server->host, QStringLiteral("FTPNoticeUser=") + server->user,
                  QStringLiteral("FTPNoticePassword=wrong-") + server->password, QStringLiteral("FTPNoticeDir=") + base,
                  QStringLiteral("FTPNoticePort=%1").arg(server->port)});
    const ToolRun refused = admin({QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("30"), QStringLiteral("--attachments")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("无法连接附件服务器"))) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(server->password)) << refused.err.toStdString();
    EXPECT_EQ(Listing(*db, QStringLiteral("SELECT count(*) FROM tab_notice")), QStringLiteral("5\n"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminTool, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, AdminImport, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, AdminPurge, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, AdminPurgeAttachments, AllBackends(), BackendName);

struct UsageCase
{
    const char *name;
    QStringList args;
    int exitCode;
    QString err;
};

const UsageCase kUsageCases[] = {
    {"no_command", {}, 2, QStringLiteral("缺少命令")},
    {"unknown_command", {QStringLiteral("drop")}, 2, QStringLiteral("无法识别的命令 drop")},
    {"password_option", {QStringLiteral("init"), QStringLiteral("--password"), QStringLiteral("x")}, 2, QStringLiteral("无法识别的选项 --password")},
    {"purge_without_days", {QStringLiteral("purge")}, 2, QStringLiteral("命令 purge 需要 --older-than 天数")},
    {"attachments_without_purge", {QStringLiteral("stats"), QStringLiteral("--attachments")}, 2, QStringLiteral("只用于 purge 命令")},
    {"purge_bad_days", {QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("0")}, 2, QStringLiteral("不是天数")},
    {"config_twice", {QStringLiteral("stats"), QStringLiteral("--config"), QStringLiteral("a"), QStringLiteral("--config=b")}, 2, QStringLiteral("只能给一次")},
    {"bad_dialect", {QStringLiteral("schema"), QStringLiteral("--dialect"), QStringLiteral("oracle")}, 2, QStringLiteral("sqlite 或 postgres")},
    {"import_without_file", {QStringLiteral("import-sites")}, 2, QStringLiteral("需要且只需要一个 CSV 文件")},
    {"missing_config", {QStringLiteral("init"), QStringLiteral("--config"), QStringLiteral("/nonexistent/notice-host.ini")}, 1, QStringLiteral("配置文件\"/nonexistent/notice-host.ini\"不存在")},
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class AdminUsage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(AdminUsage, RefusesWithAClearMessage)
{
    const UsageCase &c = GetParam();
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, AdminUsage, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

// The help's line of each command shows [--config FILE] exactly when the command takes it.
TEST(AdminHelp, ShowsTheConfigOptionOfEveryCommandThatTakesIt)
{
    const ToolRun help = RunTool({QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    const QStringList commands[] = {
        {QStringLiteral("schema")},
        {QStringLiteral("init")},
        {QStringLiteral("import-sites"), QStringLiteral("sites.csv")},
        {QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("30")},
        {QStringLiteral("stats")},
        {QStringLiteral("grant-site"), QStringLiteral("site_role"), QStringLiteral("上海总部")},
        {QStringLiteral("revoke-site"), QStringLiteral("site_role")},
        {QStringLiteral("sites-without-login")},
    };
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        const ToolRun run = RunTool(command + QStringList{QStringLiteral("--config"), QStringLiteral("/nonexistent/notice-host.ini")});
        const bool takesConfig = run.err.contains(QStringLiteral("配置文件\"/nonexistent/notice-host.ini\"不存在"));
        EXPECT_TRUE(takesConfig || run.exitCode == 2) << run.err.toStdString();
        QString line;
        for (const QString &l : help.out.split(u'\n'))
            if (l.contains(QStringLiteral("notice-admin ") + command.first() + u' ') || l.endsWith(QStringLiteral("notice-admin ") + command.first()))
                line = l;
        ASSERT_FALSE(line.isEmpty()) << "the help has no line for the command";
        EXPECT_EQ(line.contains(QStringLiteral("[--config FILE]")), takesConfig) << line.toStdString();
    }
}

} // namespace
