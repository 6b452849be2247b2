/*
 * Sets up three datasets on a placeholder connection and later moves them together to the host's
 * connection.
 */
#include "common/udm_BasicData.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

Tdm_BasicData::Tdm_BasicData(QObject *parent)
    : QObject(parent)
    , temp(new platform::Connection(platform::ConnectionSettings{}, this))
    , comm(new platform::ClientDataSet(this))
    , comm1(new platform::ClientDataSet(this))
    , comm2(new platform::ClientDataSet(this))
{
    setObjectName(QStringLiteral("dm_BasicData"));
    temp->setObjectName(QStringLiteral("temp"));
    temp->setProperty("Port", 8866);
    temp->setProperty("ServerName", QStringLiteral("ScktSrvr.Pooler8866"));
    temp->setProperty("ServerGUID", QStringLiteral("{BC5C4BED-0B86-46A0-ACD7-B03EAF3608BE}"));
    temp->setProperty("LoginUser", QString());
    temp->setProperty("LoginPassword", QString());
    comm->setObjectName(QStringLiteral("comm"));
    comm1->setObjectName(QStringLiteral("comm1"));
    comm2->setObjectName(QStringLiteral("comm2"));
    for (platform::ClientDataSet *dataSet : {comm, comm1, comm2})
        dataSet->setRemoteServer(temp);
}

// Runs before QObject deletes the remaining children, which could otherwise reach temp first. A
// dataset deleted here leaves the child list, so it is not deleted twice.
Tdm_BasicData::~Tdm_BasicData()
{
    // The datasets go before their placeholder server.
    delete comm;
    delete comm1;
    delete comm2;
}

void Tdm_BasicData::BindConnection(platform::Connection *connection)
{
    // Passing null before any binding also returns here and leaves the datasets on temp.
    if (connection == HostConnection.data())
        return;
    HostConnection = connection;
    for (platform::ClientDataSet *dataSet : {comm, comm1, comm2}) {
        dataSet->setRemoteServer(connection);
        // HostConnection is already new at this point, but datasets later in the loop still have
        // their former server.
        Q_EMIT dataSetBound(dataSet);
    }
}
