#include "forms/notice/NoticeFetch.h"

#include "common/pas_Func.h"
#include "forms/notice/NoticeUpload.h"
#include "forms/notice/thread_NoticeFileSave.h"
#include "forms/notice/ufrm_NoticeFileSave.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

namespace {

bool SameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

// name, else "stem (2).ext", "stem (3).ext", ... whichever is free in folder.
QString FreeName(const QDir &folder, const QString &name)
{
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
    }
}

} // namespace

QString AttachmentDownloadFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    const QString folder = QDir(base).filePath(QStringLiteral("消息附件"));
    if (!QDir().mkpath(folder))
        throw platform::Exception(QStringLiteral("无法建立下载文件夹\"%1\"").arg(folder));
    return folder;
}

QStringList StoredPathSegments(const QString &filePath)
{
    auto refuse = [&filePath] {
        return platform::Exception(QStringLiteral("附件路径\"%1\"无效，无法下载！").arg(filePath.simplified()));
    };
    if (filePath.isEmpty() || filePath.startsWith(QLatin1Char('\\')) || filePath.startsWith(QLatin1Char('/')))
        throw refuse();
    QString text = filePath;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList segments = text.split(QLatin1Char('\\'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char(':')))
            throw refuse();
        for (QChar c : segment)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                throw refuse();
    }
    return segments;
}

QString FetchAttachment(QWidget *form, const QString &filePath)
{
    const QString caption = form ? form->windowTitle() : QString();
    auto tell = [&caption](const QString &message) {
        platform::ShowMessage(QStringLiteral("详细：") + message, caption, platform::MessageIcon::Warning);
        return QString();
    };

    QStringList segments;
    QString folderPath;
    NoticeStoreSettings settings;
    try {
        segments = StoredPathSegments(filePath);
        folderPath = AttachmentDownloadFolder();
        settings = ReadNoticeStoreSettings();
    } catch (const platform::Exception &e) {
        return tell(e.message());
    }
    const QDir folder(folderPath);
    const QString name = segments.last();
    const QString target = folder.filePath(name);
    // Inside the download folder whatever the name holds.
    if (QFileInfo(target).absoluteDir().canonicalPath() != QFileInfo(folderPath).canonicalFilePath())
        return tell(QStringLiteral("附件路径\"%1\"无效，无法下载！").arg(filePath));
    const QString partial = folder.filePath(QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));

    auto *mainForm = qobject_cast<QWidget *>(HostMainForm());
    QPointer<QWidget> enableAgain = mainForm;
    if (mainForm)
        mainForm->setEnabled(false);
    QPointer<Tfrm_NoticeFileSave> dialog = new Tfrm_NoticeFileSave(Tfrm_NoticeFileSave::Direction::Download);
    frm_NoticeFileSave = dialog;
    dialog->setAbortAction([] {
        if (ActiveFetch)
            ActiveFetch->AbortFetch();
    });
    dialog->show();
    QCoreApplication::processEvents();

    QEventLoop loop;
    QObject receiver;
    int status = 0;
    QString error;
    NoticeTransferHandbacks handbacks;
    handbacks.context = &receiver;
    handbacks.success = [&] {
        status = 1;
        loop.quit();
    };
    handbacks.failure = [&](const QString &text) {
        status = -1;
        error = text;
        loop.quit();
    };
    handbacks.progress = [dialog](qint64 done, qint64 total) {
        if (dialog)
            dialog->setProgress(done, total);
    };
    ActiveFetch = new TNoticeFileFetch(settings.host, settings.user, settings.password, settings.dir, segments,
                                       partial, settings.port, handbacks, settings.transport);
    // The worker writes the temporary file until its thread ends, also after an abort.
    QPointer<TNoticeFileFetch> worker = ActiveFetch;
    if (status == 0)
        loop.exec();
    // Later reports of the worker must not reach the locals above.
    if (worker) {
        QObject::disconnect(worker, nullptr, &receiver, nullptr);
        worker->wait();
    }

    if (dialog) {
        dialog->CloseAllowed = true;
        dialog->close();
    }
    if (enableAgain)
        enableAgain->setEnabled(true);

    if (status != 1) {
        QFile::remove(partial);
        return tell(error);
    }
    QString local = target;
    if (QFileInfo::exists(target)) {
        if (SameContent(target, partial)) {
            QFile::remove(partial);
            return target;
        }
        local = folder.filePath(FreeName(folder, name));
    }
    if (!QFile::rename(partial, local)) {
        QFile::remove(partial);
        return tell(QStringLiteral("无法保存附件\"%1\"！").arg(local));
    }
    return local;
}
