// Notice center on PostgreSQL: opening it through exec, moving through the unread list and the
// seen batch, each beside its baseline in the same run.

#include "bench/support/BenchForms.h"
#include "bench/support/BenchPostgres.h"
#include "bench/support/BenchSupport.h"

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "content/ContentCodec.h"
#include "platform/richtext/RichTextToolBar.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "platform/app/HostMainWindow.h"
#include "platform/app/Screen.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;
using namespace noticebench;

namespace {

const QString kSite = QStringLiteral("广东分拨中心");
const QString kEmployee = QStringLiteral("李明");
constexpr int kNotices = 1000;
constexpr int kBodyBytes = 12000;

[[noreturn]] void Fail(const QString &why)
{
    std::fputs(qUtf8Printable(QStringLiteral("bench_recnotice: ") + why + QLatin1Char('\n')), stderr);
    std::exit(1);
}

int Run(bool quick, const QString &pgEnvArgument)
{
    const int openRepeats = quick ? 3 : 9;
    const int moves = quick ? 60 : 400;
    const int batchRepeats = quick ? 3 : 9;

    QTemporaryDir temp;
    PgServer server;
    QString pgEnv = pgEnvArgument;
    StartPgServer(server, pgEnv, temp.path());
    const QString name = QStringLiteral("notice_bench_recnotice");
    RecreateDatabase(server, name);
    int failures = 0;
    {
        Connection db(PgSettings(server, name));
        db.open();
        CreateSchema(db);
        // Stored as the editors store it, and the same body as HTML for the baseline.
        struct
        {
            QString rtf, html;
        } body;
        body.rtf = StoredBody(kBodyBytes);
        {
            platform::RichEdit reader;
            reader.setText(body.rtf);
            body.html = reader.toHtml();
        }
        // A third ordinary, a third must-see, a third must-see and must-reply.
        FillUnread(db, kSite, body.rtf, kNotices, [](int i) { return std::pair{i % 3 == 0 ? 0 : 1, i % 3 == 2 ? 1 : 0}; });
        Out(QStringLiteral("%1 unread notices, body %2 bytes of RTF (%3 characters of HTML)")
                .arg(kNotices).arg(platform::Gb18030Length(body.rtf)).arg(body.html.size()));

        // Boxes would stop the run: every one counts as a failure.
        platform::SetMessageHandler([&failures](const platform::MessageRequest &request) {
            ++failures;
            Out(QStringLiteral("unexpected box: ") + request.text);
            return QMessageBox::Ok;
        });

        BenchHost host(db, {{"site", kSite}, {"employeeName", kEmployee}});
        host.resize(1280, 860);
        host.show();
        Settle();
        if (!LibraryStart())
            Fail(QStringLiteral("消息处理模块没有启动：请检查主窗体是否提供了 site 和 loginSiteOwner 数据集"));
        platform::Screen screen;
        const intptr_t params[] = {reinterpret_cast<intptr_t>(&db)};
        auto clearSeen = [&db] { db.execute(QStringLiteral("delete from tab_notice_see")); };

        // 1. exec opening the notice center beside a plain loop over the same rows.
        const NoticeStatement unread = UnreadNoticesStatement(db.dialect(), kSite, kEmployee, kEmployee);
        std::vector<double> opens, loops;
        int listed = 0, read = 0;
        for (int r = 0; r < openRepeats; ++r) {
            clearSeen();
            loops.push_back(Ms([&] { read = ReadWithQuery(db, unread); }));
            clearSeen();
            opens.push_back(Ms([&] {
                NoticeExec(qApp, &screen, params, 0, "frm_RecNotice000");
                Settle();
            }));
            auto *form = qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
            if (!form)
                Fail(QStringLiteral("消息处理窗体没有打开：请先运行测试（scripts/run-tests.sh）找出原因"));
            listed = form->RecCds->recordCount();
            if (r + 1 < openRepeats) {
                form->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        // Where the opening goes: the list's query on a client dataset alone, and its copy.
        std::vector<double> dataSetOpens, copies;
        for (int r = 0; r < openRepeats; ++r) {
            ClientDataSet list, copy;
            list.setRemoteServer(&db);
            clearSeen();   // the same 1,000 rows as the opening read
            dataSetOpens.push_back(Ms([&] { OpenUnreadNotices(list, kSite, kEmployee, kEmployee); }));
            copies.push_back(Ms([&] { copy.copyDataFrom(list); }));
        }
        Out(QStringLiteral("of which: the query into a client dataset %1 ms, its copy %2 ms")
                .arg(Median(dataSetOpens), 0, 'f', 1).arg(Median(copies), 0, 'f', 1));
        const double openMs = Median(opens), loopMs = Median(loops);
        Out(QStringLiteral("exec opening the notice center: %1 ms (%2 rows listed); QSqlQuery loop: %3 ms (%4 rows)")
                .arg(openMs, 0, 'f', 1).arg(listed).arg(loopMs, 0, 'f', 1).arg(read));

        // 2. Moving to the next row beside setHtml of the same body.
        auto *form = qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
        std::vector<double> nexts, htmls;
        for (int i = 0; i < moves && i + 1 < form->RecCds->recordCount(); ++i)
            nexts.push_back(Ms([&] {
                form->RecCds->next();
                Settle();
            }));
        QTextEdit html;
        html.resize(form->findChild<QTextEdit *>(QStringLiteral("Editor2"))->size());
        html.show();
        Settle();
        for (int i = 0; i < int(nexts.size()); ++i)
            htmls.push_back(Ms([&] {
                html.setHtml(body.html);
                Settle();
            }));
        const double nextMs = Median(nexts), htmlMs = Median(htmls);
        Out(QStringLiteral("next row (body shown, seen rule applied): median %1 ms over %2 moves; setHtml: median %3 ms")
                .arg(nextMs, 0, 'f', 3).arg(nexts.size()).arg(htmlMs, 0, 'f', 3));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // What a user would otherwise get: stock Qt widgets for the same window, the query
        // included: a maximised sub-window of the host with four tabs, on the first a QTableView
        // of the list's eight shown columns read by a forward-only QSqlQuery into a
        // QStandardItemModel, above the first body as HTML in a read-only QTextEdit, beside a
        // QToolBar with the same items and pictures, a reply QTextEdit and its button; read,
        // built, shown and painted.
        std::vector<double> stocks;
        {
            const QStringList shown = {QStringLiteral("bl_file"), QStringLiteral("必看"), QStringLiteral("必回"),
                                       QStringLiteral("允许回复"), QStringLiteral("发送人"), QStringLiteral("发布站点"),
                                       QStringLiteral("发布时间"), QStringLiteral("标题")};
            const QList<QIcon> pictures = platform::ToolbarImages();
            const QStringList fontNames = platform::RichTextToolBar::FillFontNames();
            QMdiArea *area = platform::MainFormMdiArea(&host);
            if (!area)
                Fail(QStringLiteral("主窗体没有多文档区域"));
            auto captioned = [](const QString &caption, QWidget *parent) {
                auto *pane = new QWidget(parent);
                auto *column = new QVBoxLayout(pane);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                column->addWidget(new QLabel(caption, pane));
                return column;
            };
            int stockRows = 0;
            for (int r = 0; r < openRepeats; ++r) {
                clearSeen();
                QMdiSubWindow *window = nullptr;
                stocks.push_back(Ms([&] {
                    window = new QMdiSubWindow;
                    auto *pages = new QTabWidget;
                    auto *page1 = new QWidget;
                    pages->addTab(page1, QStringLiteral("未查看的消息"));
                    for (const char *title : {"接收消息查询", "发送新消息", "已发送消息查询"})
                        pages->addTab(new QWidget, QString::fromUtf8(title));
                    auto *parts = new QSplitter(Qt::Vertical, page1);
                    (new QVBoxLayout(page1))->addWidget(parts);
                    auto *listPane = new QWidget(parts);
                    QVBoxLayout *list = captioned(QStringLiteral("以下显示的是您一天以来还未查看的消息！"), listPane);
                    auto *table = new QTableView(listPane);
                    const StockRows rows = ReadStockRows(db, unread, shown, table);
                    stockRows = rows.model->rowCount();
                    table->setModel(rows.model);
                    table->verticalHeader()->hide();   // the grid has no row titles either
                    list->addWidget(table);
                    auto *lower = new QSplitter(Qt::Horizontal, parts);
                    auto *bodyPane = new QWidget(lower);
                    QVBoxLayout *bodyColumn = captioned(QStringLiteral("内容"), bodyPane);
                    auto *text = new QTextEdit(bodyPane);
                    text->setReadOnly(true);
                    text->setHtml(body.html);
                    bodyColumn->addWidget(text);
                    auto *replyPane = new QWidget(lower);
                    QVBoxLayout *replyColumn = captioned(QStringLiteral("回复"), replyPane);
                    auto *bar = new QToolBar(replyPane);
                    AddStockFormattingItems(bar, pictures, fontNames);
                    replyColumn->addWidget(bar);
                    replyColumn->addWidget(new QTextEdit(replyPane), 1);
                    replyColumn->addWidget(new QPushButton(QStringLiteral("回复(&1)"), replyPane), 0, Qt::AlignRight);
                    window->setWidget(pages);
                    area->addSubWindow(window);
                    window->showMaximized();
                    Settle();
                }));
                window->close();
                delete window;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            if (stockRows != listed)
                Fail(QStringLiteral("对照窗口读到 %1 行，消息处理窗体列出 %2 行：请先运行测试（scripts/run-tests.sh）找出原因")
                         .arg(stockRows).arg(listed));
        }
        const double stockMs = Median(stocks);
        Out(QStringLiteral("stock Qt widgets for the same window, query included, read, built, shown and painted: %1 ms, "
                           "%2× the loop")
                .arg(stockMs, 0, 'f', 1).arg(stockMs / loopMs, 0, 'f', 2));

        // 3. The seen batch beside single inserts, each for employees without records.
        QStringList guids;
        const platform::RowSet all = db.query(QStringLiteral("select GUID from tab_notice"));
        for (int r = 0; r < all.rowCount(); ++r)
            guids << all.at(r, 0).toString();
        ClientDataSet ds;
        ds.setRemoteServer(&db);
        std::vector<double> batches, singles;
        for (int r = 0; r < batchRepeats; ++r) {
            clearSeen();
            singles.push_back(Ms([&] {
                for (const QString &guid : guids)
                    InsertSeen(ds, guid, kSite, QStringLiteral("单条%1").arg(r));
            }));
            batches.push_back(Ms([&] { ApplySeenBatch(ds, guids, kSite, QStringLiteral("批量%1").arg(r)); }));
        }
        const qint64 stored = db.query(QStringLiteral("select count(*) from tab_notice_see")).at(0, 0).toLongLong();
        if (stored != 2 * guids.size())
            Fail(QStringLiteral("查看记录不完整：只有 %1 条，应有 %2 条。请先运行测试（scripts/run-tests.sh）找出原因").arg(stored).arg(2 * guids.size()));
        const double batchMs = Median(batches), singleMs = Median(singles);
        Out(QStringLiteral("seen batch of %1 rows: %2 ms; %1 single inserts: %3 ms")
                .arg(guids.size()).arg(batchMs, 0, 'f', 1).arg(singleMs, 0, 'f', 1));

        DetachLibrary(DLL_PROCESS_DETACH);
        Target("exec-open-vs-stock-window", openMs / stockMs, 1.0);
        Target("next-row-vs-sethtml", nextMs / htmlMs, 1.0);
        Target("seen-batch-vs-single-inserts", batchMs / singleMs, 0.25);
    }
    DropDatabase(server, name);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    return FormBenchMain(argc, argv, "bench_recnotice", Run);
}
