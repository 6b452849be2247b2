#pragma once

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QVariantList>

#include <memory>
#include <vector>

// A private in-memory database with one small table, and datasets opened on it.
class GridTestData
{
public:
    GridTestData()
        : connection(std::make_unique<platform::Connection>(
              [] { platform::ConnectionSettings s; s.database = QStringLiteral(":memory:"); return s; }()))
    {
        connection->execute(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME TEXT, QTY INTEGER, "
                                           "CITY TEXT, FLAG INTEGER)"));
        const std::vector<QVariantList> rows = {
            {1, QStringLiteral("delta"), 3, QStringLiteral("北京"), 1},
            {2, QStringLiteral("alpha"), 1, QStringLiteral("上海"), 0},
            {3, QStringLiteral("Charlie"), 2, QStringLiteral("北京"), 1},
            {4, QStringLiteral("bravo"), 2, QStringLiteral("广州"), QVariant()},
            {5, QStringLiteral("carol"), 5, QStringLiteral("上海"), 0},
        };
        connection->insertRows(QStringLiteral("t"),
                               {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("QTY"),
                                QStringLiteral("CITY"), QStringLiteral("FLAG")},
                               rows, -1);
    }

    void open(platform::ClientDataSet &dataSet) const
    {
        dataSet.close();
        dataSet.setRemoteServer(connection.get());
        dataSet.setCommandText(QStringLiteral("SELECT ID, NAME, QTY, CITY, FLAG FROM t ORDER BY ID"));
        dataSet.open();
    }

    std::unique_ptr<platform::Connection> connection;
};
