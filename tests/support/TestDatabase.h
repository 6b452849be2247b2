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
