#pragma once

// What the form benchmarks share: a host main window publishing the bridge values and site
// datasets, a stored body of a given size, a list of unread notices for one site, and their main.

#include "content/ContentCodec.h"
#include "platform/app/HostMainWindow.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"
#include "store/NoticeStatements.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMenuBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QString>
#include <QToolBar>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <functional>
#include <initializer_list>
#include <utility>

namespace noticebench {

// The formatted body the editors store, just under maxBytes (bold and coloured paragraphs).
inline QString StoredBody(int maxBytes)
{
    const QString sentence = QStringLiteral("各网点请注意：本周起干线班次调整，到件时间提前半小时，请合理安排人员。");
    platform::RichEdit editor;
    QString stored;
    for (int paragraphs = 1;; ++paragraphs) {
        QString html;
        for (int p = 0; p < paragraphs; ++p) {
            html += p % 3 == 0 ? QString(QStringLiteral("<p><b>") + sentence + QStringLiteral("</b></p>"))
                               : QString(QStringLiteral("<p>") + sentence + QStringLiteral(" <span style=\"color:#c00000\">第")
                                         + QString::number(p) + QStringLiteral("条</span></p>"));
        }
        editor.setHtml(html);
        const QString next = NormaliseBodyText(editor.toRtf());
        if (platform::Gb18030Length(next) > maxBytes)
            break;
        stored = next;
    }
    return stored;
}

// A host main window for one site (code 510000, a central site) and employee, with the site
// datasets of the database and the given bridge values. It has the host's menu bar, which takes
// the buttons of a maximised form, as in notice-host.
class BenchHost : public platform::HostMainWindow
{
public:
    BenchHost(platform::Connection &db, std::initializer_list<std::pair<const char *, QString>> values)
    {
        for (const char *menu : {"系统(&S)", "消息(&M)", "窗口(&W)"})
            menuBar()->addMenu(QString::fromUtf8(menu));
        const QString sites = QStringLiteral("select site_code as SITE_CODE, site_name as SITE_NAME, "
                                             "superior_site as SUPERIOR_SITE from tab_site");
        const std::pair<const char *, QString> dataSets[] = {
            {"site", sites}, {"loginSiteOwner", sites},
            {"loginSite", QStringLiteral("select site_type as type from tab_site where site_code = '510000'")}};
        for (const auto &[name, sql] : dataSets) {
            auto *dataSet = new platform::ClientDataSet(this);
            dataSet->setObjectName(QString::fromLatin1(name));
            dataSet->setRemoteServer(&db);
            dataSet->setCommandText(sql);
            dataSet->open();
            this->dataSets().append(dataSet);
        }
        for (const auto &[name, text] : values) {
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QString::fromLatin1(name));
            edit->setText(text);
            edit->hide();
            this->values().append(edit);
        }
    }
};

// The site (code 510000) and count notices to it from 上海总部, an hour old and older, each with
// the body in its three pieces; flags(i) answers must-see and must-reply of notice i.
inline void FillUnread(platform::Connection &db, const QString &site, const QString &body, int count,
                       const std::function<std::pair<int, int>(int)> &flags)
{
    db.execute(QStringLiteral("insert into tab_site (site_code, site_name, site_type) values ('510000', :s, '分拨中心')"),
               {{QStringLiteral("s"), site}});
    const QString piece1 = body.left(4000), piece2 = body.mid(4000, 4000), piece3 = body.mid(8000, 4000);
    const QDateTime now = QDateTime::currentDateTime();
    db.runInTransaction([&] {
        for (int i = 0; i < count; ++i) {
            const auto [see, reply] = flags(i);
            db.execute(QStringLiteral("insert into tab_notice (NOTICE_DATETIME, SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, "
                                      "CONTENT1, CONTENT2, ALLOW_RESTORE, BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON) "
                                      "values (:at, :send, '王芳', :title, :rec, :c0, :c1, :c2, 1, :see, :reply, 'ALL')"),
                       {{QStringLiteral("at"), now.addSecs(-3600 - i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                        {QStringLiteral("send"), QStringLiteral("上海总部")},
                        {QStringLiteral("title"), QStringLiteral("通知 %1").arg(i)},
                        {QStringLiteral("rec"), QString(QStringLiteral(";") + site + QStringLiteral(";"))},
                        {QStringLiteral("c0"), piece1},
                        {QStringLiteral("c1"), piece2},
                        {QStringLiteral("c2"), piece3},
                        {QStringLiteral("see"), see},
                        {QStringLiteral("reply"), reply}});
        }
    });
}

// The rows of a client dataset as plain texts, for the stock Qt views the form benchmarks
// measure beside the module's forms.
// Either all fields, or the named ones in their order.
class PlainRowsModel : public QAbstractTableModel
{
public:
    explicit PlainRowsModel(const platform::ClientDataSet &rows, QObject *parent = nullptr, const QStringList &fields = {})
        : QAbstractTableModel(parent), m_rows(rows)
    {
        for (const QString &field : fields)
            m_columns.append(rows.fieldIndex(field));
        if (m_columns.isEmpty())
            for (int c = 0; c < rows.fieldCount(); ++c)
                m_columns.append(c);
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows.recordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_rows.value(index.row(), m_columns.at(index.column())).toString())
                                       : QVariant();
    }

private:
    const platform::ClientDataSet &m_rows;
    QList<int> m_columns;
};

// The baseline of reading a statement's rows: a forward-only QSqlQuery whose every value is
// taken once. Answers the number of rows.
// A forward-only QSqlQuery run on the statement.
inline QSqlQuery RunForwardOnly(platform::Connection &db, const NoticeStatement &statement)
{
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    if (!q.prepare(statement.sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    for (const auto &param : statement.params)
        q.bindValue(QLatin1Char(':') + param.first, param.second);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

inline int ReadWithQuery(platform::Connection &db, const NoticeStatement &statement)
{
    QSqlQuery q = RunForwardOnly(db, statement);
    const int columns = q.record().count();
    int rows = 0;
    QVariantList row;
    while (q.next()) {
        ++rows;
        row.clear();
        for (int c = 0; c < columns; ++c)
            row.append(q.value(c));
    }
    return rows;
}

// A statement's rows as a stock Qt window reads them to show them: a forward-only QSqlQuery into
// a QStandardItemModel of the shown columns as texts. The first row's body (its three content
// columns joined) comes with it.
struct StockRows
{
    QStandardItemModel *model = nullptr;
    QString firstBody;
};

inline StockRows ReadStockRows(platform::Connection &db, const NoticeStatement &statement, const QStringList &shown,
                               QObject *parent)
{
    QSqlQuery q = RunForwardOnly(db, statement);
    QList<int> columns;
    const QSqlRecord record = q.record();
    for (const QString &name : shown)
        columns.append(record.indexOf(name));
    const int content[] = {record.indexOf(QStringLiteral("CONTENT")), record.indexOf(QStringLiteral("CONTENT1")),
                           record.indexOf(QStringLiteral("CONTENT2"))};
    StockRows rows;
    rows.model = new QStandardItemModel(0, int(columns.size()), parent);
    rows.model->setHorizontalHeaderLabels(shown);
    while (q.next()) {
        QList<QStandardItem *> items;
        for (int column : columns)
            items.append(new QStandardItem(q.value(column).toString()));
        rows.model->appendRow(items);
        if (rows.model->rowCount() == 1)
            for (int column : content)
                rows.firstBody += q.value(column).toString();
    }
    return rows;
}

// The items of the formatting toolbar on a stock QToolBar, with the same pictures: new, cut, copy,
// paste, undo and font, the font name box, the size box, then the checkable formatting buttons.
inline void AddStockFormattingItems(QToolBar *bar, const QList<QIcon> &pictures, const QStringList &fontNames)
{
    for (int i : {12, 1, 2, 3, 0, 11})
        bar->addAction(pictures[i], QString());
    auto *names = new QComboBox;
    names->setEditable(true);
    names->addItems(fontNames);
    bar->addWidget(names);
    bar->addWidget(new QLineEdit(QStringLiteral("9")));
    for (int i : {4, 5, 6, 7, 8, 9, 10})
        bar->addAction(pictures[i], QString())->setCheckable(true);
}

// The main of a form or host benchmark "name [--quick] [--pg-env FILE]", offscreen unless a platform is
// set: runs run(quick, pgEnv) and ends with its status, or with 1 and the reason on standard error.
inline int FormBenchMain(int argc, char **argv, const char *name, int (*run)(bool quick, const QString &pgEnv))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto fail = [name](const QString &why) {
        std::fprintf(stderr, "%s: %s\n", name, qUtf8Printable(why));
        return 1;
    };
    bool quick = false;
    QString pgEnv;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick"))
            quick = true;
        else if (args.at(i) == QLatin1String("--pg-env") && i + 1 < args.size())
            pgEnv = args.at(++i);
        else
            return fail(QStringLiteral("用法不对：%1 [--quick] [--pg-env 文件]").arg(QString::fromUtf8(name)));
    }
    try {
        return run(quick, pgEnv);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace noticebench
