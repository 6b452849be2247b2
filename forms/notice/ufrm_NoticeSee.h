#pragma once

#include <QDialog>
#include <QPointer>

class QTabWidget;
class TDataView;

namespace platform {
class ClientDataSet;
} // namespace platform

// Who has read a sent notice: the sites and employees with a seen record on the first page,
// the receiving sites without one on the second. It shows the two datasets it is given, runs
// no statement, and closes both when it closes.
class Tfrm_NoticeSee : public QDialog
{
    Q_OBJECT
public:
    Tfrm_NoticeSee(QWidget *owner, platform::ClientDataSet *seen, platform::ClientDataSet *unseen);
    ~Tfrm_NoticeSee() override;

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    TDataView *DataView1;
    TDataView *DataView2;

    void FormClose();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    QPointer<platform::ClientDataSet> m_seen;
    QPointer<platform::ClientDataSet> m_unseen;
    bool m_closed = false;
};

// The status dialog on show, or none.
extern QPointer<Tfrm_NoticeSee> frm_NoticeSee;
