#pragma once

#include "platform/core/Export.h"
#include "platform/dataset/ClientDataSet.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace platform {

class ClientDataSet;

// Rows of a list dataset as a table: one column per listed field; the dataset is not copied.
// The combo box's own model, not exported.
class LookupListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LookupListModel(QObject *parent = nullptr);
    ~LookupListModel() override;

    void setSource(DataSource *source);
    void setFieldNames(const QStringList &names);
    const QStringList &fieldNames() const { return m_fieldNames; }
    // Column titles by field name; a field without one shows its name.
    void setTitles(const QHash<QString, QString> &titles);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ClientDataSet *dataSet() const;

private:
    void attach();
    void refresh();

    QPointer<DataSource> m_source;
    QPointer<ClientDataSet> m_dataSet;
    QStringList m_fieldNames;
    QHash<QString, QString> m_titles;
    QList<int> m_columns;          // dataset column of each field, -1 when absent
    QList<QMetaObject::Connection> m_links;
};

// An editable combo box whose drop-down lists rows of a list source: the key field identifies
// a row, the list field is what the box shows, the index field is a further field a typed text
// may equal (MatchLookupText). Optionally bound to a field of another data source, which then
// holds the key of the chosen row.
class NOTICE_PLATFORM_EXPORT LookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit LookupComboBox(QWidget *parent = nullptr);
    ~LookupComboBox() override;

    void setListSource(DataSource *source);
    DataSource *listSource() const { return m_listSource; }
    void setKeyFieldName(const QString &name);
    const QString &keyFieldName() const { return m_keyField; }
    void setListFieldName(const QString &name);
    const QString &listFieldName() const { return m_listField; }
    void setIndexFieldName(const QString &name) { m_indexField = name; }
    const QString &indexFieldName() const { return m_indexField; }
    // Fields shown as columns of the drop-down; empty: the list field alone.
    void setDropDownFieldNames(const QStringList &names);
    // Titles of the drop-down's columns, one per name given to setDropDownFieldNames.
    void setDropDownTitles(const QStringList &titles);

    void setDataSource(DataSource *source, const QString &dataFieldName);
    DataSource *dataSource() const { return m_dataSource; }
    const QString &dataFieldName() const { return m_dataField; }

    QString text() const;
    void setText(const QString &text);
    // The key of the list row whose list field equals the text; null when there is none.
    QVariant keyValue() const;

Q_SIGNALS:
    // The focus left the box (the place for MatchLookupText).
    void exited();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateColumns();
    void rowChosen(int row);
    void showDataField();

    LookupListModel *m_model;
    QPointer<DataSource> m_listSource;
    QPointer<DataSource> m_dataSource;
    QString m_keyField;
    QString m_listField;
    QString m_indexField;
    QString m_dataField;
    QStringList m_dropDownFields;
    QString m_pendingText;
    QMetaObject::Connection m_dataLink;
    bool m_writing = false;
};

} // namespace platform
