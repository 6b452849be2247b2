#include "support/TestDatabase.h"

#include "store/schema/Schema.h"
#include "store/schema/SiteLogin.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <iostream>
#include <vector>

namespace {

bool InCi()
{
    return qEnvironmentVariable("CI").compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// Fails in CI, where the servers must be there; elsewhere the caller skips.
std::unique_ptr<platform::Connection> Unavailable(const QString &why)
{
    if (InCi())
        ADD_FAILURE() << why.toStdString();
    else
        std::cerr << "[ note ] " << why.toStdString() << '\n';
    return nullptr;
}

class SqliteTestConnection : public platform::Connection
{
public:
    SqliteTestConnection(std::unique_ptr<QTemporaryDir> dir, platform::ConnectionSettings settings)
        : Connection(std::move(settings)), m_dir(std::move(dir))
    {
    }
    ~SqliteTestConnection() override { close(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

class PostgresTestConnection : public platform::Connection
{
public:
    PostgresTestConnection(platform::ConnectionSettings server, platform::ConnectionSettings settings)
        : Connection(std::move(settings)), m_server(std::move(server))
    {
    }
    ~PostgresTestConnection() override
    {
        close();
        try {
            platform::Connection admin(m_server);
            admin.open();
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings().database));
        } catch (const platform::Exception &e) {
            std::cerr << "[ note ] could not drop " << settings().database.toStdString() << ": "
                      << e.message().toStdString() << '\n';
        }
    }

private:
    platform::ConnectionSettings m_server;
};

QAtomicInteger<int> g_databaseCounter;

} // namespace

std::optional<platform::ConnectionSettings> TestPostgresServer()
{
    const QString envFile = qEnvironmentVariable("NOTICE_TEST_PG_ENV");
    if (envFile.isEmpty())
        return std::nullopt;
    QFile file(envFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    platform::ConnectionSettings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.database = QStringLiteral("postgres");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == u"host")
            settings.host = value;
        else if (key == u"port")
            settings.port = value.toInt();
        else if (key == u"user")
            settings.user = value;
        else if (key == u"password")
            settings.password = value;
    }
    return settings;
}

std::unique_ptr<platform::Connection> OpenTestDatabase(Backend backend)
{
    std::unique_ptr<platform::Connection> db;
    try {
        if (backend == Backend::Sqlite) {
            auto dir = std::make_unique<QTemporaryDir>();
            if (!dir->isValid()) {
                ADD_FAILURE() << "no temporary folder for the SQLite database";
                return nullptr;
            }
            platform::ConnectionSettings settings;
            settings.driver = QStringLiteral("QSQLITE");
            settings.database = dir->filePath(QStringLiteral("notice.sqlite"));
            db = std::make_unique<SqliteTestConnection>(std::move(dir), settings);
        } else {
            const std::optional<platform::ConnectionSettings> server = TestPostgresServer();
            if (!server)
                return Unavailable(QStringLiteral("PostgreSQL test server not available (NOTICE_TEST_PG_ENV=\"%1\")")
                                       .arg(qEnvironmentVariable("NOTICE_TEST_PG_ENV")));
            platform::Connection admin(*server);
            try {
                admin.open();
            } catch (const platform::Exception &e) {
                return Unavailable(QStringLiteral("PostgreSQL test server not reachable: ") + e.message());
            }
            // A generated name, unique across the processes of a parallel test run.
            const QString name = QStringLiteral("notice_t%1_%2_%3")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++g_databaseCounter)
                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
            admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
            platform::ConnectionSettings settings = *server;
            settings.database = name;
            db = std::make_unique<PostgresTestConnection>(*server, settings);
        }
        db->open();
        CreateSchema(*db);
    } catch (const platform::Exception &e) {
        ADD_FAILURE() << "test database: " << e.message().toStdString();
        return nullptr;
    }
    return db;
}

TestSiteRole::TestSiteRole(platform::Connection &db, const QString &site) : m_db(db)
{
    m_name = QStringLiteral("site_t%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++g_databaseCounter)
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    try {
        m_db.execute(QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_name));
        if (!site.isEmpty())
            GrantSiteLogin(m_db, m_name, site);
    } catch (const platform::Exception &e) {
        ADD_FAILURE() << "site role " << m_name.toStdString() << ": " << e.message().toStdString();
    }
}

TestSiteRole::~TestSiteRole()
{
    try {
        // Sessions of the role end first: their transactions would hold what DROP OWNED takes.
        m_db.query(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = :role"),
                   {{QStringLiteral("role"), m_name}});
        m_db.execute(QStringLiteral("DROP OWNED BY %1").arg(m_name));
        m_db.execute(QStringLiteral("DROP ROLE %1").arg(m_name));
    } catch (const platform::Exception &e) {
        std::cerr << "[ note ] could not drop role " << m_name.toStdString() << ": " << e.message().toStdString() << '\n';
    }
}

platform::ConnectionSettings TestSiteRole::settings() const
{
    platform::ConnectionSettings settings = m_db.settings();
    settings.user = m_name;
    settings.password.clear();
    return settings;
}

std::unique_ptr<platform::Connection> TestSiteRole::connect() const
{
    auto connection = std::make_unique<platform::Connection>(settings());
    connection->open();
    return connection;
}

bool MapLoginToSite(platform::Connection &db, const QString &site)
{
    if (db.dialect() != platform::Connection::Dialect::Postgres)
        return false;
    db.execute(QStringLiteral("DELETE FROM tab_site_login WHERE role_name = current_user"));
    return db.execute(QStringLiteral("INSERT INTO tab_site_login (role_name, site_code) "
                                     "SELECT current_user, site_code FROM tab_site WHERE site_name = :site"),
                      {{QStringLiteral("site"), site}})
        == 1;
}

::testing::internal::ParamGenerator<Backend> AllBackends()
{
    return ::testing::ValuesIn(std::vector<Backend>{Backend::Sqlite, Backend::Postgres});
}

std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(Backend backend, std::ostream *out)
{
    *out << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}
