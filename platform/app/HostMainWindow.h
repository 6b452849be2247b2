#pragma once

#include "platform/core/Export.h"

#include <QDateTime>
#include <QEvent>
#include <QList>
#include <QMainWindow>
#include <QString>

class QLineEdit;
class QMdiArea;

namespace platform {

class CheckTree;
class ClientDataSet;
class FormMessageEvent;

// The bridge side of a host's main form: the published properties and method by which the
// module reads the host's datasets, values, trees and server time, and the receiver of the
// form messages 1124-1127. The lists are read through their addresses; entries are found by
// objectName.
class NOTICE_PLATFORM_EXPORT HostMainWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(qintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(qintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QString GlobalTree READ globalTree WRITE setGlobalTree)
    Q_PROPERTY(qintptr GlobalTreeAddr READ globalTreeAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
public:
    explicit HostMainWindow(QWidget *parent = nullptr);
    ~HostMainWindow() override;

    using DataSetList = QList<ClientDataSet *>;
    using ValueList = QList<QLineEdit *>;
    using TreeList = QList<CheckTree *>;

    qintptr globalCdsAddr() const { return reinterpret_cast<qintptr>(&m_dataSets); }
    qintptr globalValueAddr() const { return reinterpret_cast<qintptr>(&m_values); }
    qintptr globalTreeAddr() const { return reinterpret_cast<qintptr>(&m_trees); }
    QString globalTree() const { return m_globalTree; }
    virtual void setGlobalTree(const QString &name) { m_globalTree = name; }
    virtual QDateTime serverDateTime() const;

    // Tells the host which grid the user works with now (nullptr: none).
    Q_INVOKABLE void ResetSearch(QObject *grid);

    DataSetList &dataSets() { return m_dataSets; }
    ValueList &values() { return m_values; }
    TreeList &trees() { return m_trees; }

    // The area that parents the module's working windows.
    QMdiArea *mdiArea() const { return m_mdiArea; }

Q_SIGNALS:
    void formMessageReceived(QEvent::Type type, QObject *form);
    void searchReset(QObject *grid);

protected:
    bool event(QEvent *event) override;
    virtual void formMessage(QEvent::Type type, QObject *form);
    virtual void resetSearch(QObject *grid);

private:
    DataSetList m_dataSets;
    ValueList m_values;
    TreeList m_trees;
    QString m_globalTree;
    QMdiArea *m_mdiArea;
};

// Makes window the main form of the application (done by every HostMainWindow on creation;
// nullptr forgets it).
NOTICE_PLATFORM_EXPORT void SetMainForm(QWidget *window);
// The main form of the application: the one set last and still alive, else the first
// top-level window that publishes GlobalCdsAddr; nullptr when there is none.
NOTICE_PLATFORM_EXPORT QWidget *MainForm();
// The area of a main form that parents working windows: its central widget when that is an
// MDI area, else the first MDI area inside it; nullptr when there is none.
NOTICE_PLATFORM_EXPORT QMdiArea *MainFormMdiArea(QObject *mainForm);

} // namespace platform
