#pragma once

// The PostgreSQL server of a benchmark run: the one a --pg-env file names, else a private
// cluster started with tests/support/pg-server.sh in a folder of the run and stopped again.

#include "platform/core/Exception.h"
#include "platform/db/Connection.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace noticebench {

struct PgServer
{
    QString host;
    int port = 0;
    QString user;
    QString script;   // set when this program started the server and must stop it
    QString dir;

    PgServer() = default;
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;
    ~PgServer()
    {
        if (!script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir});
    }
};

// Reads host, port and user from a server.env file as pg-server.sh writes it.
inline void ReadEnv(PgServer &server, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw platform::Exception(QStringLiteral("无法读取服务器说明文件“%1”：%2。请检查 --pg-env 所给的路径。")
                                      .arg(path, f.errorString()));
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("host"))
            server.host = value;
        else if (key == QLatin1String("port"))
            server.port = value.toInt();
        else if (key == QLatin1String("user"))
            server.user = value;
    }
}

// The server of pgEnv, or without one a private cluster in folder (kept running until the
// PgServer goes).
inline void StartPgServer(PgServer &server, const QString &pgEnv, const QString &folder)
{
    QString env = pgEnv;
    if (env.isEmpty()) {
        server.script = QStringLiteral(NOTICE_SOURCE_DIR "/tests/support/pg-server.sh");
        server.dir = folder + QStringLiteral("/pg");
        // The cluster runs as another user when this runs as root: it must reach its folder.
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (QProcess::execute(QStringLiteral("bash"), {server.script, QStringLiteral("start"), server.dir}) != 0)
            throw platform::Exception(QStringLiteral("测试用的 PostgreSQL 服务器没有启动：请先运行 scripts/install-deps.sh 安装 "
                                                     "postgresql，或用 --pg-env 指定一个正在运行的服务器。"));
        env = server.dir + QStringLiteral("/server.env");
        if (!QFile::exists(env))
            throw platform::Exception(QStringLiteral("测试用的 PostgreSQL 服务器没有写出 server.env：请查看 "
                                                     "tests/support/pg-server.sh 的输出，找出它停下的原因。"));
    }
    ReadEnv(server, env);
}

inline platform::ConnectionSettings PgSettings(const PgServer &server, const QString &database)
{
    platform::ConnectionSettings s;
    s.driver = QStringLiteral("QPSQL");
    s.host = server.host;
    s.port = server.port;
    s.user = server.user;
    s.database = database;
    return s;
}

// Removes the benchmark's database of that name from the server, if it is there.
inline void DropDatabase(const PgServer &server, const QString &name)
{
    platform::Connection admin(PgSettings(server, QStringLiteral("postgres")));
    admin.open();
    // Connections a benchmark's host may still hold do not keep it.
    admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

// A fresh, empty database of that name on the server.
inline void RecreateDatabase(const PgServer &server, const QString &name)
{
    DropDatabase(server, name);
    platform::Connection admin(PgSettings(server, QStringLiteral("postgres")));
    admin.open();
    admin.execute(QStringLiteral("CREATE DATABASE ") + name);
}

// The plan PostgreSQL gives a statement with its values bound, one line each, for the role
// of the connection (its row-level rules included). EXPLAIN cannot be prepared; a function of
// the session's own runs it with the values bound (EXECUTE ... USING).
inline QStringList ExplainLines(platform::Connection &db, const QString &statement, const platform::Params &params, bool analyze)
{
    db.execute(QStringLiteral(
        "CREATE OR REPLACE FUNCTION pg_temp.bench_explain(q text, args json) RETURNS SETOF text "
        "LANGUAGE plpgsql AS $$ DECLARE line text; BEGIN "
        "FOR line IN EXECUTE q USING args LOOP RETURN NEXT line; END LOOP; END $$"));
    QString sql = statement;
    QJsonArray args;
    for (int i = 0; i < params.size(); ++i) {
        const QRegularExpression mark(QStringLiteral(":%1\\b").arg(params.at(i).first));
        sql.replace(mark, QStringLiteral("($1->>%1)").arg(i));
        args.append(params.at(i).second.toString());
    }
    sql.prepend(analyze ? QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ") : QStringLiteral("EXPLAIN "));
    const platform::RowSet rows = db.query(QStringLiteral("SELECT * FROM pg_temp.bench_explain(:q, CAST(:args AS json))"),
                                           {{QStringLiteral("q"), sql},
                                            {QStringLiteral("args"), QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))}});
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r)
        lines << rows.at(r, rows.columns.size() - 1).toString();
    return lines;
}

} // namespace noticebench
