#pragma once

#include "platform/app/HostMainWindow.h"

#include <QDateTime>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QStringList>

class QLineEdit;

namespace platform {
class CheckTree;
class ClientDataSet;
} // namespace platform

// A host main form for tests: publishes the bridge properties like notice-host, with setters
// for its values, datasets, trees and server time, and records the form messages 1124-1127,
// the ResetSearch calls and every write of GlobalTree.
class TestHost : public platform::HostMainWindow
{
    Q_OBJECT
public:
    explicit TestHost(QWidget *parent = nullptr);
    ~TestHost() override;

    // A value control of that name (created on first use) holding text.
    QLineEdit *setValue(const QString &name, const QString &text);
    void removeValue(const QString &name);

    // A dataset the test owns, listed under its objectName.
    void addDataSet(platform::ClientDataSet *dataSet);
    // An empty dataset owned by the host, named name.
    platform::ClientDataSet *addDataSet(const QString &name);
    void removeDataSet(const QString &name);

    // A tree the test owns, listed under its objectName; or a new empty one owned by the host.
    void addTree(platform::CheckTree *tree);
    platform::CheckTree *addTree(const QString &name);

    void setServerDateTime(const QDateTime &value) { m_serverDateTime = value; }
    QDateTime serverDateTime() const override { return m_serverDateTime; }

    void setGlobalTree(const QString &name) override;

    struct FormMessage
    {
        QEvent::Type type;
        QPointer<QObject> form;
        QObject *formAddress;   // the pointer as sent, also after the form is gone
    };
    const QList<FormMessage> &formMessages() const { return m_formMessages; }
    // The messages of one type, in order.
    QList<FormMessage> formMessages(QEvent::Type type) const;
    const QList<QObject *> &resetSearchCalls() const { return m_resetSearchCalls; }
    const QStringList &globalTreeWrites() const { return m_globalTreeWrites; }
    void clearRecords();

protected:
    void formMessage(QEvent::Type type, QObject *form) override;
    void resetSearch(QObject *grid) override;

private:
    QDateTime m_serverDateTime;
    QList<FormMessage> m_formMessages;
    QList<QObject *> m_resetSearchCalls;
    QStringList m_globalTreeWrites;
};
