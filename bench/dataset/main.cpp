// Opening notice rows into a client dataset, and sorting them, beside a plain QSqlQuery loop.
// See README.md for what is measured and how.

#include "bench/support/BenchPostgres.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "store/schema/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;

namespace {

// Compares reading all notices into a client dataset with a plain QSqlQuery loop, in time and peak
// memory, and times a local sort. The parent process fills a SQLite database and, unless told not
// to, a PostgreSQL one with generated rows. For each, bench starts this same program again with
// --measure, one child per method and round, so every memory reading begins in a fresh process.
// The child prints one result line, which runChild parses; bench keeps the best runs and adds
// ratios to Targets, printed at the end. Memory figures come from Linux's /proc.
const char *const kColumns[] = {"GUID", "NOTICE_DATETIME", "SEND_SITE", "PERSON", "TITLE", "REC_SITE", "CONTENT",
                                "CONTENT1", "CONTENT2", "ALLOW_RESTORE", "BL_MUST_SEE", "BL_MUST_REPLY",
                                "SPECIFY_PERSON", "FILE_PATH"};
// Must equal the number of names in kColumns and of values in a row from RowMaker::next. The plain
// loop also uses it to find row and column in its flat list.
constexpr int kColumnCount = 14;

// Both methods run this one statement, so they read the same columns in the same order.
QString selectStatement()
{
    QStringList names;
    for (const char *c : kColumns)
        names << QString::fromLatin1(c);
    return QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM tab_notice");
}

// ---- rows of the notice shape

class RowMaker
{
public:
    // The fixed seed makes each new RowMaker repeat the same picks, so both databases get the same
    // texts and dates. Only the GUIDs differ, and their length is constant.
    RowMaker() : m_random(20240101)
    {
        const QStringList cities = {QStringLiteral("上海"), QStringLiteral("广州"), QStringLiteral("北京"),
                                    QStringLiteral("杭州"), QStringLiteral("成都"), QStringLiteral("武汉"),
                                    QStringLiteral("南京"), QStringLiteral("深圳"), QStringLiteral("西安"),
                                    QStringLiteral("长沙")};
        const QStringList kinds = {QStringLiteral("浦东营业部"), QStringLiteral("分拨中心"), QStringLiteral("集散点"),
                                   QStringLiteral("西区网点"), QStringLiteral("转运站"), QStringLiteral("东区营业部")};
        // Ten cities times six kinds give 60 site names.
        for (const QString &c : cities)
            for (const QString &k : kinds)
                m_sites << c + k;
        const QString family = QStringLiteral("王李张刘陈杨黄赵吴周");
        const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞");
        // Six names per family name, 60 in all. The index steps scatter the characters and the
        // modulo keeps them in range: i = 2 takes positions 6 and 15 of the 19.
        for (QChar f : family)
            for (int i = 0; i < 6; ++i)
                m_people << QString(f) + given.at(i * 3 % given.size()) + given.at((i * 7 + 1) % given.size());
        m_words = {QStringLiteral("关于"), QStringLiteral("调整"), QStringLiteral("派送"), QStringLiteral("时效"),
                   QStringLiteral("问题件"), QStringLiteral("处理"), QStringLiteral("春节"), QStringLiteral("放假"),
                   QStringLiteral("安排"), QStringLiteral("运费"), QStringLiteral("结算"), QStringLiteral("系统"),
                   QStringLiteral("升级"), QStringLiteral("培训"), QStringLiteral("会议")};
    }

    // Values must be appended in the order of kColumns, because fill pairs them with columns by
    // position alone.
    QVariantList next(const QDateTime &base)
    {
        QVariantList row;
        row << QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        // Spreads the notices over the 30 days before base, to the second.
        row << base.addSecs(-qint64(pick(30 * 86400)));
        const QString sender = m_sites.at(pick(m_sites.size()));
        row << sender;
        const QString person = m_people.at(pick(m_people.size()));
        row << person;
        QString title;
        // n is drawn once, when the loop starts, giving 3 to 8 words; a pick in the condition
        // would draw a new limit on each pass.
        for (int i = 0, n = 3 + pick(6); i < n; ++i)
            title += m_words.at(pick(m_words.size()));
        row << QString(title + QStringLiteral("的通知"));
        // One to eight sites, each followed by a semicolon, with one in front as well, as in
        // ";A;B;". The same site can occur twice.
        QString sites = QStringLiteral(";");
        for (int i = 0, n = 1 + pick(8); i < n; ++i)
            sites += m_sites.at(pick(m_sites.size())) + u';';
        row << sites;
        row << body(200 + pick(600));
        // The further content columns are mostly null: about one row in ten fills the first and
        // one in forty the second.
        row << (pick(10) == 0 ? QVariant(body(500 + pick(1500))) : QVariant());
        row << (pick(40) == 0 ? QVariant(body(500 + pick(1500))) : QVariant());
        row << pick(2) << pick(2) << pick(2);
        row << (pick(10) == 0 ? person : QStringLiteral("ALL"));
        // About one row in three has a path, built from a date, the sender and a new GUID; the
        // others hold null.
        row << (pick(3) == 0 ? QVariant(QStringLiteral("2024-01-02\\") + sender + u'\\'
                                        + QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + QStringLiteral(".docx"))
                             : QVariant());
        return row;
    }

private:
    // Returns 0 to n - 1, so n must be positive. Every draw moves the generator on, so adding or
    // reordering picks changes all later rows.
    int pick(qsizetype n) { return int(m_random() % quint64(n)); }

    // An RTF body as the editors write it: 7-bit text with code page escapes.
    QString body(int length)
    {
        static const char hex[] = "0123456789abcdef";
        QString s = QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0\\fs18 ");
        // Stops once only the closing brace is needed. A step adds 4 or 5 characters, so the text
        // can be up to 4 longer than asked.
        while (s.size() < length - 1) {
            if (pick(5) == 0) {
                s += QStringLiteral("\\par ");
            } else {
                s += QStringLiteral("\\'");
                // The first hex digit is 8 to f, so each escape stands for a byte from 80 to ff,
                // outside ASCII.
                s += QChar(hex[8 + pick(8)]);
                s += QChar(hex[pick(16)]);
            }
        }
        return s + u'}';
    }

    std::mt19937_64 m_random;
    QStringList m_sites, m_people, m_words;
};

// Inserts the rows in tuples of up to 200 per statement, all in one transaction, which saves a
// round trip per row and a commit per batch. The batch size is limited by the bound values: 200
// rows of 14 columns already make 2800.
void fill(Connection &db, int rows)
{
    RowMaker maker;
    const QDateTime base(QDate(2024, 6, 30), QTime(18, 0));
    QStringList columns;
    for (const char *c : kColumns)
        columns << QString::fromLatin1(c);
    constexpr int kBatch = 200;
    db.runInTransaction([&] {
        for (int done = 0; done < rows; done += kBatch) {
            // The last batch takes what is left, so rows need not be a multiple of 200.
            const int n = std::min(kBatch, rows - done);
            QStringList tuples;
            platform::Params params;
            for (int r = 0; r < n; ++r) {
                const QVariantList row = maker.next(base);
                QStringList marks;
                for (int c = 0; c < kColumnCount; ++c) {
                    // The underscore keeps names unique in the statement: row 1, column 12 is
                    // p1_12, while row 11, column 2 is p11_2.
                    const QString name = QStringLiteral("p%1_%2").arg(r).arg(c);
                    marks << u':' + name;
                    params.append({name, row.at(c)});
                }
                tuples << u'(' + marks.join(u',') + u')';
            }
            db.execute(QStringLiteral("INSERT INTO tab_notice (") + columns.join(u',') + QStringLiteral(") VALUES ")
                           + tuples.join(u','),
                       params);
        }
    });
}

// ---- memory of this process

qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writing 5 to clear_refs makes Linux reset the process's peak resident size, VmHWM, to its
// current size. Later peak readings then leave out what start-up used.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Row data: UTF-16 texts, 8 bytes per number or date-time (SQLite hands date-times over as text).
constexpr int kDateTimeColumn = 1;

// The column is needed because SQLite returns the date-time as text: it counts as 8 bytes there
// too, which keeps totals comparable between databases. A null counts as 0 and a ten-character
// title as 20.
qint64 sizeOf(const QVariant &v, int column)
{
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString && column != kDateTimeColumn)
        return qint64(v.toString().size()) * 2;
    return 8;
}

// ---- one measurement, in a child process

int measure(const QStringList &args)
{
    // --measure method driver database host port user
    const QString method = args.value(2);
    ConnectionSettings settings;
    settings.driver = args.value(3);
    settings.database = args.value(4);
    settings.host = args.value(5);
    settings.port = args.value(6).toInt();
    settings.user = args.value(7);
    Connection db(settings);
    db.open();
    // Run before the baseline is taken, so that the memory for the connection and a first query is
    // not charged to the method under test.
    db.query(QStringLiteral("SELECT COUNT(*) FROM tab_notice"));
    const QString sql = selectStatement();

    // The baseline for all peak figures below, which are reported as growth over it.
    const qint64 rssBefore = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    double openMs = 0, sortMs = 0;
    qint64 dataBytes = 0, rows = 0, peakKb = 0, sortPeakKb = 0;
    if (method == u"plain") {
        timer.start();
        QSqlQuery q(db.database());
        // Tells the driver that rows are read once in order, so it need not keep them for moving
        // back.
        q.setForwardOnly(true);
        if (!q.exec(sql))
            throw platform::DatabaseError(q.lastError().text());
        // Row after row in one flat list, so i % kColumnCount is the column and the size divided
        // by kColumnCount is the number of rows.
        std::vector<QVariant> values;
        while (q.next())
            for (int c = 0; c < kColumnCount; ++c)
                values.push_back(q.value(c));
        // Time and peak are both read before the values are sized, so that work is not part of the
        // result.
        openMs = double(timer.nsecsElapsed()) / 1e6;
        peakKb = statusKb("VmHWM:") - rssBefore;
        for (size_t i = 0; i < values.size(); ++i)
            dataBytes += sizeOf(values[i], int(i % kColumnCount));
        rows = qint64(values.size() / kColumnCount);
    } else {
        ClientDataSet ds;
        ds.setRemoteServer(&db);
        ds.setCommandText(sql);
        timer.start();
        ds.open();
        openMs = double(timer.nsecsElapsed()) / 1e6;
        peakKb = statusKb("VmHWM:") - rssBefore;
        // Restarts the timer for the sort alone. The memory peak is not reset, so the figure after
        // sorting covers the open as well and cannot be below the one before.
        timer.start();
        ds.sortBy({{QStringLiteral("SEND_SITE"), false}, {QStringLiteral("NOTICE_DATETIME"), true}});
        sortMs = double(timer.nsecsElapsed()) / 1e6;
        sortPeakKb = statusKb("VmHWM:") - rssBefore;
        rows = ds.recordCount();
        for (int r = 0; r < ds.recordCount(); ++r)
            for (int c = 0; c < ds.fieldCount(); ++c)
                dataBytes += sizeOf(ds.value(r, c), c);
    }
    // The word and six numbers, separated by single spaces, must stay in step with the seven
    // fields runChild expects.
    std::printf("result %.3f %lld %lld %.3f %lld %lld\n", openMs, peakKb, dataBytes, sortMs, sortPeakKb, rows);
    return 0;
}

// The times start at 1e300 so that the first real run replaces the initial value in bench.
struct Result
{
    double openMs = 1e300;
    qint64 peakKb = 0;
    qint64 dataBytes = 0;
    double sortMs = 1e300;
    qint64 sortPeakKb = 0;
    qint64 rows = 0;
};

Result runChild(const QString &method, const ConnectionSettings &s)
{
    QProcess child;
    // The child's errors appear on this program's own error output, while its standard output is
    // kept for the result line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure"), method, s.driver, s.database, s.host, QString::number(s.port), s.user});
    // Waits up to ten minutes; a timeout and a non-zero exit code are treated alike.
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        throw platform::Exception(QStringLiteral("测量 %1 失败：请查看上面子进程的输出").arg(method));
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
    // Only the last line counts, so earlier output from the child does no harm.
    const QList<QByteArray> f = out.last().split(' ');
    if (f.size() != 7 || f[0] != "result")
        throw platform::Exception(QStringLiteral("测量 %1 的结果无法识别：请查看上面子进程的输出").arg(method));
    Result r;
    r.openMs = f[1].toDouble();
    r.peakKb = f[2].toLongLong();
    r.dataBytes = f[3].toLongLong();
    r.sortMs = f[4].toDouble();
    r.sortPeakKb = f[5].toLongLong();
    r.rows = f[6].toLongLong();
    return r;
}

struct Targets
{
    QStringList lines;
    void add(const QString &name, double measured, const QString &goal, bool met)
    {
        lines << QStringLiteral("target %1: %2 (goal %3) %4")
                     .arg(name, QString::number(measured, 'f', 2), goal, met ? QStringLiteral("met") : QStringLiteral("missed"));
    }
};

// Runs the two methods in turn for three rounds, so a change in machine load touches both. The run
// with the shortest open is kept whole: its memory and sort figures belong to that run and are not
// the best of each.
void bench(const QString &label, const ConnectionSettings &settings, Targets &targets)
{
    constexpr int kRounds = 3;
    Result plain, dataset;
    for (int round = 0; round < kRounds; ++round) {
        const Result p = runChild(QStringLiteral("plain"), settings);
        const Result d = runChild(QStringLiteral("dataset"), settings);
        if (p.openMs < plain.openMs)
            plain = p;
        if (d.openMs < dataset.openMs)
            dataset = d;
    }
    const double mb = 1024.0 * 1024.0;
    std::printf("\n%s: %lld rows of %d columns; row data %.1f MB (UTF-16 text + 8 bytes per number/date-time)\n",
                qPrintable(label), plain.rows, kColumnCount, double(plain.dataBytes) / mb);
    std::printf("  plain QSqlQuery loop   open %9.1f ms   peak +%8.1f MB\n", plain.openMs, double(plain.peakKb) / 1024.0);
    std::printf("  client dataset         open %9.1f ms   peak +%8.1f MB\n", dataset.openMs, double(dataset.peakKb) / 1024.0);
    std::printf("  local sort (SEND_SITE, NOTICE_DATETIME desc) %9.1f ms   peak +%8.1f MB\n", dataset.sortMs,
                double(dataset.sortPeakKb) / 1024.0);
    // Both methods read the same table, so rows and bytes should agree. A difference is printed as
    // a note and does not stop the run.
    if (dataset.rows != plain.rows || dataset.dataBytes != plain.dataBytes)
        std::printf("  注意：数据集读到 %lld 行 / %lld 字节，循环读到 %lld 行 / %lld 字节，两者应当相同：请先运行测试找出原因\n", dataset.rows,
                    dataset.dataBytes, plain.rows, plain.dataBytes);
    const double timeRatio = dataset.openMs / plain.openMs;
    // Peak growth in bytes over the size of the data itself: 150 MB for 100 MB of row data is
    // 1.50. The limits are tested on unrounded ratios, so 1.504 for the open time prints as 1.50
    // and is still missed.
    const double memoryRatio = double(dataset.peakKb) * 1024.0 / double(plain.dataBytes);
    const QString key = label.toLower();
    targets.add(key + QStringLiteral("_open_time_vs_plain_loop"), timeRatio, QStringLiteral("<= 1.50"), timeRatio <= 1.5);
    targets.add(key + QStringLiteral("_peak_memory_vs_row_data"), memoryRatio, QStringLiteral("< 2.00"), memoryRatio < 2.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        // Must come before any set-up: a child that went past this point would fill databases and
        // start children of its own.
        if (args.value(1) == u"--measure")
            return measure(args);
        const bool quick = args.contains(QStringLiteral("--quick"));
        const bool postgres = !args.contains(QStringLiteral("--no-postgres"));
        const int rows = quick ? 5000 : 100000;
        QTemporaryDir dir;
        if (!dir.isValid())
            throw platform::Exception(QStringLiteral("无法创建临时文件夹：请检查 TMPDIR 所指的文件夹是否可写、磁盘是否已满"));
        Targets targets;

        ConnectionSettings sqlite;
        sqlite.driver = QStringLiteral("QSQLITE");
        sqlite.database = dir.filePath(QStringLiteral("bench.sqlite"));
        {
            // The block closes the filling connection before the child processes open the same
            // file.
            Connection db(sqlite);
            db.open();
            CreateSchema(db);
            fill(db, rows);
        }
        bench(QStringLiteral("SQLite"), sqlite, targets);

        if (postgres) {
            QTemporaryDir pgDir(QDir::tempPath() + QStringLiteral("/bench-dataset-pg-XXXXXX"));
            // Declared after pgDir, so the server object is destroyed before its folder is
            // removed.
            noticebench::PgServer server;
            noticebench::StartPgServer(server, QString(), pgDir.path());
            noticebench::RecreateDatabase(server, QStringLiteral("bench"));
            const ConnectionSettings pg = noticebench::PgSettings(server, QStringLiteral("bench"));
            {
                Connection db(pg);
                db.open();
                CreateSchema(db);
                fill(db, rows);
                // VACUUM cannot run inside a transaction, so it comes after fill has committed. It
                // leaves fresh statistics and settled pages before the children start reading.
                db.execute(QStringLiteral("VACUUM ANALYZE tab_notice"));
            }
            bench(QStringLiteral("PostgreSQL"), pg, targets);
        }
        std::printf("\n");
        // Printed together at the end, after the detailed figures for each database.
        for (const QString &line : targets.lines)
            std::printf("%s\n", qPrintable(line));
        return 0;
    } catch (const platform::Exception &e) {
        std::fprintf(stderr, "bench_dataset: %s\n", e.what());
        return 1;
    }
}
