// Must-read dialog on PostgreSQL: exec showing it beside a plain query loop over the same rows.

#include "bench/support/BenchForms.h"
#include "bench/support/BenchPostgres.h"
#include "bench/support/BenchSupport.h"

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "content/ContentCodec.h"
#include "platform/richtext/RichTextToolBar.h"
#include "forms/notice/ufrm_MustNotice.h"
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
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;
using namespace noticebench;

namespace {

// Whether the must-read dialog has painted itself since the last reset.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    // Installed on the application object, so it sees the events of every widget and picks the
    // dialog by its object name. Returning false lets each event continue to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("frm_MustNotice"))
            painted = true;
        return false;
    }
};

const QString kSite = QStringLiteral("广东分拨中心");
const QString kEmployee = QStringLiteral("李明");
// With the flags chosen in Run, 66 of these 200 also need an answer: the indexes 2, 5 and so on up
// to 197.
constexpr int kNotices = 200;
constexpr int kBodyBytes = 12000;

// Writes the reason to standard error and ends the process with code 1. It does not return, so
// callers need no code for the time after a failure.
[[noreturn]] void Fail(const QString &why)
{
    std::fputs(qUtf8Printable(QStringLiteral("bench_mustnotice: ") + why + QLatin1Char('\n')), stderr);
    std::exit(1);
}

int Run(bool quick, const QString &pgEnvArgument)
{
    const int repeats = quick ? 3 : 11;

    QTemporaryDir temp;
    PgServer server;
    QString pgEnv = pgEnvArgument;
    StartPgServer(server, pgEnv, temp.path());
    const QString name = QStringLiteral("notice_bench_mustnotice");
    RecreateDatabase(server, name);
    int failures = 0;
    {
        Connection db(PgSettings(server, name));
        db.open();
        CreateSchema(db);
        const struct
        {
            QString rtf;
        } body{StoredBody(kBodyBytes)};
        // All must-see; every third must also be answered.
        FillUnread(db, kSite, body.rtf, kNotices, [](int i) { return std::pair{1, i % 3 == 2 ? 1 : 0}; });
        Out(QStringLiteral("%1 must-see notices, body %2 bytes of RTF").arg(kNotices).arg(platform::Gb18030Length(body.rtf)));

        // Boxes would stop the run: every one counts as a failure.
        platform::SetMessageHandler([&failures](const platform::MessageRequest &request) {
            ++failures;
            Out(QStringLiteral("unexpected box: ") + request.text);
            return QMessageBox::Ok;
        });

        // User type "2" may leave with notices open, so that every run closes at once.
        BenchHost host(db, {{"site", kSite}, {"employeeName", kEmployee}, {"userType", QStringLiteral("2")}});
        host.resize(1280, 860);
        host.show();
        Settle();
        if (!LibraryStart())
            Fail(QStringLiteral("消息处理模块没有启动：请检查主窗体是否提供了 site 和 loginSiteOwner 数据集"));
        platform::Screen screen;
        const intptr_t params[] = {reinterpret_cast<intptr_t>(&db)};
        auto clearSeen = [&db] { db.execute(QStringLiteral("delete from tab_notice_see")); };

        const NoticeStatement list = MustReadNoticesStatement(db.dialect(), kSite, kEmployee);
        std::vector<double> shows, loops;
        int listed = 0, read = 0;
        for (int r = 0; r < repeats; ++r) {
            clearSeen();
            loops.push_back(Ms([&] { read = ReadWithQuery(db, list); }));
            clearSeen();
            // Measured from the call until the dialog is shown, laid out and painted inside its
            // modal loop; then it is closed.
            QElapsedTimer timer;
            double shownMs = -1;
            PaintWatch watch;
            qApp->installEventFilter(&watch);
            QTimer::singleShot(0, qApp, [&] {
                auto *dialog = qobject_cast<Tfrm_MustNotice *>(frm_MustNotice.data());
                if (!dialog)
                    return;
                Settle();
                if (!watch.painted)   // one paint is counted, whether or not the loop has painted yet
                    dialog->repaint();
                shownMs = double(timer.nsecsElapsed()) / 1e6;
                listed = dialog->cdsRec->recordCount();
                dialog->close();
            });
            timer.start();
            NoticeExec(qApp, &screen, params, 0, "frm_MustNotice000");
            qApp->removeEventFilter(&watch);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (shownMs < 0 || frm_MustNotice)
                Fail(QStringLiteral("必读消息窗体没有打开并关闭：请先运行测试（scripts/run-tests.sh）找出原因"));
            shows.push_back(shownMs);
        }
        // Where the showing goes: the list's query on a client dataset alone, the font list, a
        // dialog built and laid out without its start-up, and the first body.
        std::vector<double> dataSetOpens, fonts, constructs, builds, bodies;
        for (int r = 0; r < repeats; ++r) {
            ClientDataSet rows;
            rows.setRemoteServer(&db);
            dataSetOpens.push_back(Ms([&] { OpenMustReadNotices(rows, kSite, kEmployee); }));
            fonts.push_back(Ms([&] { platform::RichTextToolBar::FillFontNames(); }));
            Tfrm_MustNotice *dialog = nullptr;
            constructs.push_back(Ms([&] { dialog = new Tfrm_MustNotice(&host); }));
            builds.push_back(constructs.back() + Ms([&] {
                dialog->show();
                Settle();
                dialog->repaint();
            }));
            bodies.push_back(Ms([&] {
                LoadNoticeBody(dialog->Editor1, &rows);
                Settle();
            }));
            delete dialog;
        }
        Out(QStringLiteral("of which: the query into a client dataset %1 ms, the font list %2 ms, the dialog built %3 ms, "
                           "built and painted %4 ms, the first body %5 ms")
                .arg(Median(dataSetOpens), 0, 'f', 1).arg(Median(fonts), 0, 'f', 1)
                .arg(Median(constructs), 0, 'f', 1).arg(Median(builds), 0, 'f', 1).arg(Median(bodies), 0, 'f', 1));
        // What a user would otherwise get: stock Qt widgets for the same dialog, the query
        // included: a maximised dialog with the same panes (a QTableView of the list's nine
        // columns read by a forward-only QSqlQuery into a QStandardItemModel, the first body as
        // HTML in a read-only QTextEdit, a QToolBar with the same items and pictures above a reply
        // QTextEdit), read, built, shown and painted; and the same panes without rows and body.
        QString bodyHtml;
        {
            platform::RichEdit reader;
            reader.setText(body.rtf);
            bodyHtml = reader.toHtml();
        }
        const QStringList listed9 = {QStringLiteral("bl_file"), QStringLiteral("employee_see"), QStringLiteral("必看"),
                                     QStringLiteral("必回"), QStringLiteral("允许回复"), QStringLiteral("发送人"),
                                     QStringLiteral("发布站点"), QStringLiteral("发布时间"), QStringLiteral("标题")};
        const QList<QIcon> pictures = platform::ToolbarImages();
        const QStringList fontNames = platform::RichTextToolBar::FillFontNames();
        const NoticeStatement none = MustReadNoticesStatement(db.dialect(), QStringLiteral("无此站点"), kEmployee);
        std::vector<double> stocks, empties;
        int stockRows = 0;
        for (int r = 0; r < 2 * repeats; ++r) {
            const bool filled = r % 2 == 0;
            clearSeen();
            QDialog *dialog = nullptr;
            (filled ? stocks : empties).push_back(Ms([&] {
                dialog = new QDialog(&host);
                auto *parts = new QSplitter(Qt::Vertical, dialog);
                auto *table = new QTableView(parts);
                const StockRows rows = ReadStockRows(db, filled ? list : none, listed9, table);
                if (filled)
                    stockRows = rows.model->rowCount();
                table->setModel(rows.model);
                auto *lower = new QSplitter(Qt::Vertical, parts);
                auto *text = new QTextEdit(lower);
                text->setReadOnly(true);
                if (filled)
                    text->setHtml(bodyHtml);
                auto *replyPane = new QWidget(lower);
                auto *column = new QVBoxLayout(replyPane);
                column->setContentsMargins(0, 0, 0, 0);
                auto *bar = new QToolBar(replyPane);
                bar->addWidget(new QPushButton(QStringLiteral("回复(&1)")));
                AddStockFormattingItems(bar, pictures, fontNames);
                column->addWidget(bar);
                column->addWidget(new QTextEdit(replyPane), 1);
                (new QVBoxLayout(dialog))->addWidget(parts);
                dialog->resize(800, 600);
                dialog->showMaximized();
                Settle();
                dialog->repaint();
            }));
            delete dialog;
        }
        if (stockRows != kNotices)
            Fail(QStringLiteral("对照窗口读到 %1 行，应有 %2 行：请先运行测试（scripts/run-tests.sh）找出原因").arg(stockRows).arg(kNotices));
        const double showMs = Median(shows), loopMs = Median(loops);
        const double stockMs = Median(stocks);
        Out(QStringLiteral("stock Qt widgets for the same panes, query included, read, built, shown and painted: %1 ms, "
                           "%2× the loop; without rows and body %3 ms, %4× the loop")
                .arg(stockMs, 0, 'f', 1).arg(stockMs / loopMs, 0, 'f', 2)
                .arg(Median(empties), 0, 'f', 1).arg(Median(empties) / loopMs, 0, 'f', 2));
        Out(QStringLiteral("exec showing the must-read dialog: %1 ms (%2 rows listed); QSqlQuery loop: %3 ms (%4 rows)")
                .arg(showMs, 0, 'f', 1).arg(listed).arg(loopMs, 0, 'f', 1).arg(read));
        if (listed != kNotices || read != kNotices)
            Fail(QStringLiteral("必读列表应有 %1 行：请先运行测试（scripts/run-tests.sh）找出原因").arg(kNotices));

        DetachLibrary(DLL_PROCESS_DETACH);
        Target("exec-show-vs-stock-dialog", showMs / stockMs, 1.0);
    }
    DropDatabase(server, name);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    return FormBenchMain(argc, argv, "bench_mustnotice", Run);
}
