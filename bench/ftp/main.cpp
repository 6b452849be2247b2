// Attachment transfers through the upload worker against the curl command-line tool, the abort
// latency and the user-interface thread's longest stall during uploads.

#include "bench/support/BenchSupport.h"
#include "common/NoticeLibrary.h"
#include "common/SettingsKey.h"
#include "forms/notice/NoticeUpload.h"
#include "forms/notice/thread_NoticeFileSave.h"
#include "platform/app/HostApplication.h"
#include "platform/app/HostMainWindow.h"
#include "platform/dataset/ClientDataSet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Holds what StartServer learns about the test server: dir is set by the caller, env and password
// are filled in from files the script leaves behind. port() gives 0 for a key that is absent or
// not a number, because toInt() reports failure that way.
struct Server
{
    QString dir;
    QHash<QString, QString> env;
    QString password;
    int port(const char *key) const { return env.value(QString::fromLatin1(key)).toInt(); }
};

// Runs the script with "start" and waits for it to exit, then reads server.env from the same
// directory. That file names a second file with the password, so the two are read in this order. A
// script that cannot be run also counts as a failure, since execute() then returns a negative
// value.
bool StartServer(Server &server)
{
    if (QProcess::execute(QStringLiteral(NOTICE_FTP_SERVER_SCRIPT), {QStringLiteral("start"), server.dir}) != 0)
        return false;
    QFile file(QDir(server.dir).filePath(QStringLiteral("server.env")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first equals sign only, so "a=b=c" gives the key a and the value "b=c".
        // Requiring eq > 0 skips blank lines and lines without a key.
        if (eq > 0)
            server.env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    QFile password(server.env.value(QStringLiteral("password_file")));
    if (!password.open(QIODevice::ReadOnly))
        return false;
    // Trimming drops the line end of the file, which would otherwise become part of the password
    // sent at login.
    server.password = QString::fromUtf8(password.readAll()).trimmed();
    return true;
}

// Picks the nearest rank without interpolating. For 20 samples and p = 0.95, 0.95 * 19 + 0.5 =
// 18.55 is cut to index 18, the second largest. The vector is taken by value, so sorting leaves
// the caller's order alone. It must hold at least one sample, as size() - 1 would wrap around on
// an empty one.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t index = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[index];
}

// One upload through the worker; answers the milliseconds until its success report.
double WorkerUpload(const Server &server, const QString &file, const QString &name, int port)
{
    QObject context;
    QEventLoop loop;
    bool ok = false;
    NoticeTransferHandbacks handbacks;
    handbacks.context = &context;
    // Both handbacks capture locals by reference. That holds because loop.exec() below keeps this
    // function on the stack until one of them calls quit(); only the success path sets ok.
    handbacks.success = [&] {
        ok = true;
        loop.quit();
    };
    handbacks.failure = [&](const QString &text) {
        std::fprintf(stderr, "upload failed: %s\n", text.toUtf8().constData());
        loop.quit();
    };
    QElapsedTimer clock;
    // Started before the worker is constructed, so that creating it and starting its transfer
    // count towards the upload time, as process start does for curl.
    clock.start();
    new TNoticeFileSave(false, server.env.value(QStringLiteral("host")), server.env.value(QStringLiteral("user")),
                        server.password, QStringLiteral("bench"), QStringLiteral("2024-03-09"), QStringLiteral("站点"),
                        file, name, port, handbacks);
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // A measured time cannot be negative, so -1 marks a failed upload and main tests for values
    // below 0.
    return ok ? ms : -1;
}

// Uploads the same file with a curl process and answers the milliseconds from starting the process
// to its exit, or -1 when curl reports an error through its exit code.
double CurlUpload(const Server &server, const QString &file, const QString &name)
{
    QProcess curl;
    curl.setProgram(QStringLiteral("curl"));
    // The account goes through standard input, not the command line.
    curl.setArguments({QStringLiteral("-sS"), QStringLiteral("-K"), QStringLiteral("-"), QStringLiteral("--ftp-create-dirs"),
                       QStringLiteral("-T"), file,
                       QStringLiteral("ftp://%1:%2/bench/curl/%3").arg(server.env.value(QStringLiteral("host"))).arg(server.port("port")).arg(name)});
    QElapsedTimer clock;
    clock.start();
    curl.start();
    curl.write(QStringLiteral("user = \"%1:%2\"\n").arg(server.env.value(QStringLiteral("user")), server.password).toUtf8());
    // With "-K -" curl reads its configuration from standard input up to the end of the stream, so
    // the channel has to be closed before curl can go on to the transfer.
    curl.closeWriteChannel();
    curl.waitForFinished(60000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return curl.exitCode() == 0 ? ms : -1;
}

// Milliseconds from the abort until the worker's thread has ended.
double AbortedUpload(const Server &server, const QString &file, int index)
{
    QObject context;
    NoticeTransferHandbacks handbacks;
    handbacks.context = &context;
    qint64 moved = 0;
    // The progress report is used only to learn that data has begun to move; the total in the
    // second argument is ignored.
    handbacks.progress = [&](qint64 done, qint64) { moved = done; };
    auto *worker = new TNoticeFileSave(false, server.env.value(QStringLiteral("host")), server.env.value(QStringLiteral("user")),
                                       server.password, QStringLiteral("bench"), QStringLiteral("2024-03-09"),
                                       QStringLiteral("站点"), file, QStringLiteral("abort%1.rar").arg(index),
                                       server.port("port_throttled"), handbacks);
    QPointer<TNoticeFileSave> guard = worker;
    QElapsedTimer wait;
    wait.start();
    // Aborting before any data moved would time the connection set-up instead of a running
    // transfer. Events are processed here so that progress reports can arrive. After 20 seconds
    // without progress the loop gives up and the abort is timed anyway.
    while (moved == 0 && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QElapsedTimer clock;
    clock.start();
    // The clock covers the request and the blocking wait together. The Settle() that follows comes
    // after the reading, so it does not add to the result.
    worker->AbortUpload();
    worker->wait();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Settle();
    return ms;
}

// A main window that stands in for the real host: it offers named values through hidden edits and
// a clock that does not move.
class BenchHost : public platform::HostMainWindow
{
public:
    QDateTime serverDateTime() const override { return QDateTime(QDate(2024, 3, 9), QTime(10, 0)); }
    // Adds a new hidden edit under the given object name and lists it in values(). It does not
    // look for an existing one, so a second call with the same name would leave two entries. The
    // window is the parent and deletes the edits.
    void setValue(const char *name, const QString &text)
    {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setText(text);
        edit->hide();
        values().append(edit);
    }
};

// The longest gap between the ticks of a 1 ms timer on the user-interface thread while runs
// uploads go through the progress dialog with a host's main form.
double UiStall(const Server &server, const QString &file, int runs, int port, int &failures)
{
    BenchHost host;
    // The datasets stay empty and are told apart by object name. Both must be in the host's list
    // before LibraryStart() is called below.
    for (const char *name : {"loginSiteOwner", "site"}) {
        auto *dataSet = new platform::ClientDataSet(&host);
        dataSet->setObjectName(QLatin1String(name));
        host.dataSets().append(dataSet);
    }
    // The five FTP settings are stored encrypted under this one key, while the site name is stored
    // as plain text. The port is turned into a string first because every value is text.
    const QString key = SettingsKey(QString());
    host.setValue("site", QStringLiteral("站点"));
    host.setValue("FTPNoticeAddress", EncryptSettingValue(server.env.value(QStringLiteral("host")), key));
    host.setValue("FTPNoticeUser", EncryptSettingValue(server.env.value(QStringLiteral("user")), key));
    host.setValue("FTPNoticePassword", EncryptSettingValue(server.password, key));
    host.setValue("FTPNoticeDir", EncryptSettingValue(QStringLiteral("bench"), key));
    host.setValue("FTPNoticePort", EncryptSettingValue(QString::number(port), key));
    host.setWindowTitle(QStringLiteral("站点客户端"));
    host.resize(900, 600);
    host.show();
    if (!LibraryStart()) {
        std::fprintf(stderr, "library start failed\n");
        // Counting all runs as failed makes main print the stall target as missed; the returned 0
        // alone would look like a perfect result.
        failures = runs;
        return 0;
    }
    QWidget form;
    NoticeUpload upload(&form);
    QElapsedTimer tick;
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick records the time since the previous one. If the thread is busy for 30 ms, the next
    // tick comes late and reads about 30 instead of 1. The longest value is kept across all runs.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    Settle();
    for (int i = 0; i < runs; ++i) {
        // The ticker runs only while an upload is in progress, and the clock is restarted with it.
        // Otherwise the Settle() between two uploads would be counted as a stall.
        ticker.start(1);
        tick.start();
        upload.UploadAttachment(file);
        ticker.stop();
        // The status is read directly after UploadAttachment() returns; any value other than 1
        // adds one failure.
        failures += upload.UploadStatus == 1 ? 0 : 1;
        Settle();
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // --show: one slow upload through the progress dialog on a real display, for a look at it.
    const bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
    // Has to happen before the application object is created, because Qt chooses its platform
    // plugin then. A variable that is already set wins, which is how --show can reach a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::HostApplication app(argc, argv);
    QTemporaryDir temp;
    Server server;
    server.dir = temp.filePath(QStringLiteral("ftp"));
    if (!StartServer(server)) {
        std::fprintf(stderr, "the test FTP server did not start\n");
        return 1;
    }
    QDir(server.env.value(QStringLiteral("root"))).mkpath(QStringLiteral("bench"));
    const QString file = temp.filePath(QStringLiteral("5mb.rar"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        // Fills 1 MiB with a pattern that starts 7, 138, 13 and repeats every 256 bytes, then
        // writes it five times, giving 5,242,880 bytes. The largest product, 1,048,575 * 131,
        // still fits an int.
        QByteArray block(1024 * 1024, 0);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + 7) & 0xff);
        for (int i = 0; i < 5; ++i)
            out.write(block);
    }
    const int runs = quick ? 3 : 9;
    std::vector<double> worker, curl, aborts;
    if (show) {
        int failures = 0;
        UiStall(server, file, 1, server.port("port_throttled"), failures);
        QProcess::execute(QStringLiteral(NOTICE_FTP_SERVER_SCRIPT), {QStringLiteral("stop"), server.dir});
        return 0;
    }

    // Throughput: alternate the two, so that both see the same machine.
    for (int i = 0; i < runs + 1; ++i) {
        const double w = WorkerUpload(server, file, QStringLiteral("w%1.rar").arg(i), server.port("port"));
        const double c = CurlUpload(server, file, QStringLiteral("c%1.rar").arg(i));
        if (w < 0 || c < 0) {
            std::fprintf(stderr, "an upload failed\n");
            QProcess::execute(QStringLiteral(NOTICE_FTP_SERVER_SCRIPT), {QStringLiteral("stop"), server.dir});
            return 1;
        }
        if (i > 0) {   // the first pair warms caches
            worker.push_back(w);
            curl.push_back(c);
        }
    }
    const QString root = server.env.value(QStringLiteral("root"));
    // Looks at the first counted pair, w1 and c1. The worker's path is made of the directory, date
    // and site passed in WorkerUpload. A transfer cut short would look fast, so the sizes must
    // match before any rate is printed.
    const qint64 stored = QFileInfo(root + QStringLiteral("/bench/2024-03-09/站点/w1.rar")).size();
    const qint64 storedByCurl = QFileInfo(root + QStringLiteral("/bench/curl/c1.rar")).size();
    if (stored != QFileInfo(file).size() || storedByCurl != QFileInfo(file).size()) {
        std::fprintf(stderr, "stored sizes %lld and %lld, not %lld\n", stored, storedByCurl, QFileInfo(file).size());
        return 1;
    }
    const double mb = 5.0;
    // Milliseconds become seconds first: a median of 50 ms gives 5 / 0.05 = 100 MB/s.
    const double workerRate = mb / (Median(worker) / 1000.0);
    const double curlRate = mb / (Median(curl) / 1000.0);
    std::printf("upload 5 MB: worker median %.1f ms (%.0f MB/s), curl median %.1f ms (%.0f MB/s, its process start "
                "included)\n", Median(worker), workerRate, Median(curl), curlRate);

    // Abort latency on the throttled port.
    for (int i = 0; i < 20; ++i)
        aborts.push_back(AbortedUpload(server, file, i));
    const double p95 = Percentile(aborts, 0.95);
    std::printf("abort: median %.2f ms, p95 %.2f ms, max %.2f ms over %zu transfers\n", Median(aborts), p95,
                *std::max_element(aborts.begin(), aborts.end()), aborts.size());

    int failures = 0;
    const double longest = UiStall(server, file, runs, server.port("port"), failures);
    std::printf("user-interface thread: longest gap between 1 ms ticks %.1f ms over %d uploads (%d failed)\n", longest, runs,
                failures);

    QProcess::execute(QStringLiteral(NOTICE_FTP_SERVER_SCRIPT), {QStringLiteral("stop"), server.dir});
    // Equal file sizes make this the curl median divided by the worker median. With 50 ms for the
    // worker and 45 ms for curl it is 0.90, just enough for the goal.
    const double ratio = workerRate / curlRate;
    std::printf("target throughput_vs_curl: %.2fx (goal >= 0.90x) %s\n", ratio, ratio >= 0.9 ? "met" : "missed");
    std::printf("target abort_p95: %.2f ms (goal <= 100 ms) %s\n", p95, p95 <= 100 ? "met" : "missed");
    // A failed upload may end early and show a short gap, so the target also needs zero failures.
    // Missed targets are only printed; the exit code stays 0.
    std::printf("target ui_longest_stall: %.1f ms (goal <= 50 ms) %s\n", longest, longest <= 50 && failures == 0 ? "met" : "missed");
    return 0;
}
