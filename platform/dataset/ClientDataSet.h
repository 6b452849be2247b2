#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Export.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class ClientDataSet;

enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey };

// A handle on one field of a dataset: reads and writes the current record
// (the edit buffer while the dataset is in edit or insert state).
class NOTICE_PLATFORM_EXPORT Field
{
public:
    Field(ClientDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    int index() const { return m_index; }
    QString name() const;
    QVariant value() const;
    bool isNull() const;
    QString asString() const;      // null reads as empty text; date-times as "yyyy-MM-dd hh:mm:ss"
                                   // (".zzz" added when there are milliseconds); setAsString of
                                   // the text gives the value back
    qint64 asInteger() const;      // null and non-numbers read as 0
    double asFloat() const;
    QDateTime asDateTime() const;
    void setValue(const QVariant &value);   // needs edit or insert state
    void setAsString(const QString &text);
    void clear();

private:
    ClientDataSet *m_dataSet;
    int m_index;
};

struct NOTICE_PLATFORM_EXPORT SortField
{
    QString name;
    bool descending = false;
};

// An in-memory record set filled by a statement through a connection, with a cursor,
// local edits kept in a change log, and notifications for the views bound to it.
class NOTICE_PLATFORM_EXPORT ClientDataSet : public QObject
{
    Q_OBJECT
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // Statement
    void setRemoteServer(Connection *connection);
    Connection *remoteServer() const;
    void setCommandText(const QString &sql);
    const QString &commandText() const;
    void setParam(const QString &name, const QVariant &value);   // adds or replaces
    // Replaces every parameter: as clearParams and setParam for each in order, in linear time.
    void setParams(const Params &params);
    void clearParams();
    const Params &params() const;
    // Table that applyUpdates writes to; when empty, the one table after FROM in the command text.
    void setUpdateTable(const QString &table);
    QString updateTable() const;

    void open();       // runs the command; throws DatabaseError, or Exception when no connection
    void execute();    // runs a command that returns no rows
    void close();      // drops rows and pending changes
    bool isActive() const;
    DataSetState state() const;
    bool isEditing() const;   // in edit, insert or key-search state

    // Fields (case-insensitive names)
    int fieldCount() const;
    QStringList fieldNames() const;
    int fieldIndex(const QString &name) const;          // -1 when absent
    ColumnType fieldType(int index) const;               // as the statement's result declared it
    Field field(int index);
    Field fieldByName(const QString &name);             // throws Exception when absent
    std::optional<Field> findField(const QString &name);

    // Raw access by position in the current order (views)
    QVariant value(int row, int column) const;

    // Cursor; rows are numbered from 0 in the current order
    int recordCount() const;
    bool isEmpty() const;
    int recNo() const;                 // -1 when there is no current row
    void setRecNo(int row);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;                  // after next() past the last row, or empty
    bool bof() const;

    // Editing
    void append();                     // new row at the end, insert state
    void insert();                     // new row before the current one, insert state
    void edit();                       // edit state on the current row
    void post();
    void cancel();
    void deleteRecord();
    void setKey();                     // key-search state (left by cancel or post)

    // Change log
    int changeCount() const;
    void mergeChangeLog();             // local changes become the data; nothing is sent
    void cancelUpdates();
    // Sends appended rows (and edits and deletions of rows that carry a key) to the update table.
    // Answers the number of failed rows; stops once more than maxErrors failed (-1: no limit).
    // Rows that applied leave the change log; failed ones stay in it.
    int applyUpdates(int maxErrors);
    const std::vector<ApplyError> &lastApplyErrors() const;

    // Copies the fields and rows of another dataset (no change log), browse state, first row.
    void copyDataFrom(const ClientDataSet &other);

    // Counted suspension of the notifications to views; the last enable sends one data change.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // Local sort; the current record stays current. An empty list restores the load order.
    void sortBy(const QList<SortField> &fields);
    const QList<SortField> &sortFields() const;

Q_SIGNALS:
    void stateChanged();
    // The current record changed or moved; field is -1 for a whole-record change or a scroll.
    void dataChanged(int field);
    // Structural notifications for views (not sent while controls are disabled; reset is sent on enable)
    void reset();                           // opened, closed, sorted, copied, bulk change
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowUpdated(int row);
    void currentRowChanged(int row);

private:
    friend class Field;
    struct Private;
    std::unique_ptr<Private> d;
};

// Connects views and handlers to a dataset, relaying its notifications.
class NOTICE_PLATFORM_EXPORT DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    void setDataSet(ClientDataSet *dataSet);
    ClientDataSet *dataSet() const;

Q_SIGNALS:
    void dataSetChanged();              // another dataset was assigned
    void stateChange();                 // the dataset's state changed
    void dataChange(int field);         // data or cursor changed (field -1: whole record)

private:
    QPointer<ClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
};

} // namespace platform
