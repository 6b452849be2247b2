#pragma once

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

// The databases every database test runs against.
enum class Backend { Sqlite, Postgres };

// An isolated, fresh database with the module's schema, open: SQLite in a file of its own
// temporary folder, PostgreSQL a database of its own on the test run's server (dropped
// again with the connection). When the server is missing it answers null, after recording
// a failure in CI (env CI=true) or a note outside it; a test then skips:
//     db = OpenTestDatabase(GetParam()); if (!db) GTEST_SKIP() << "no database";
std::unique_ptr<platform::Connection> OpenTestDatabase(Backend backend);

// The PostgreSQL server of the test run (database "postgres"), from the file named by
// NOTICE_TEST_PG_ENV; none when the file is missing.
std::optional<platform::ConnectionSettings> TestPostgresServer();

// A login role of the test run's PostgreSQL server with a unique name, dropped again with the
// object (its rights in db first). Given a site, it is that site's role in db (GrantSiteLogin,
// store/schema/SiteLogin.h; the site must be in tab_site); without one it is a role no site is
// mapped to. db is the owner's (the server's superuser's) connection.
class TestSiteRole
{
public:
    TestSiteRole(platform::Connection &db, const QString &site);
    ~TestSiteRole();
    TestSiteRole(const TestSiteRole &) = delete;
    TestSiteRole &operator=(const TestSiteRole &) = delete;

    const QString &name() const { return m_name; }
    // db's settings with the role as the user (the test cluster trusts loopback logins).
    platform::ConnectionSettings settings() const;
    std::unique_ptr<platform::Connection> connect() const;

private:
    platform::Connection &m_db;
    QString m_name;
};

// The login of db acts as the site in the database's rules (PostgreSQL; nothing on SQLite): for
// tests that drive the forms on the owner's connection. Answers false when no site of that name
// is in tab_site (the login then has no site) or on SQLite.
bool MapLoginToSite(platform::Connection &db, const QString &site);

// Names of the backends for parameterised tests:
//     INSTANTIATE_TEST_SUITE_P(Backends, MyTest, AllBackends(), BackendName);
::testing::internal::ParamGenerator<Backend> AllBackends();
std::string BackendName(const ::testing::TestParamInfo<Backend> &info);
void PrintTo(Backend backend, std::ostream *out);

// A test run once per backend on a fresh database (db), with a client dataset bound to it (ds).
class BackendTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "no database";
        ds.setRemoteServer(db.get());
    }

    bool pg() const { return db->dialect() == platform::Connection::Dialect::Postgres; }

    std::unique_ptr<platform::Connection> db;
    platform::ClientDataSet ds;
};
