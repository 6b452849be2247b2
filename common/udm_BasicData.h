#pragma once

#include <QObject>
#include <QPointer>

namespace platform {
class ClientDataSet;
class Connection;
} // namespace platform

// The shared statement carriers of the module and the host connection they run on.
class Tdm_BasicData : public QObject
{
    Q_OBJECT
public:
    explicit Tdm_BasicData(QObject *parent = nullptr);
    ~Tdm_BasicData() override;

    // Placeholder remote server of the datasets until the host's connection is bound; never
    // opened. Its design settings stand as properties Port, ServerName and ServerGUID; LoginUser
    // and LoginPassword have no default.
    platform::Connection *temp;
    platform::ClientDataSet *comm;
    platform::ClientDataSet *comm1;
    platform::ClientDataSet *comm2;
    // The connection last bound to the three datasets; nullptr until the first exec.
    QPointer<platform::Connection> HostConnection;

    // Stores connection as HostConnection and makes it the remote server of comm, comm1 and
    // comm2, in that order. Does nothing when it is the connection already bound.
    void BindConnection(platform::Connection *connection);

Q_SIGNALS:
    // One dataset got the new connection as its remote server.
    void dataSetBound(platform::ClientDataSet *dataSet);
};
