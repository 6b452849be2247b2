#include "forms/notice/NoticeAttachment.h"

#include "forms/notice/NoticeFetch.h"

#include "common/pas_Func.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "rules/NoticeColumns.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

namespace {

const QRegularExpression &SeparatorPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\\\/]"));
    return pattern;
}

QString CaptionOf(const QWidget *form)
{
    return form ? form->windowTitle() : QString();
}

void Warn(const QString &text, QWidget *form)
{
    platform::ShowMessage(text, CaptionOf(form), platform::MessageIcon::Warning, QMessageBox::Ok,
                          QMessageBox::NoButton, form);
}

bool StartsWithScheme(const QString &prefix, const char *scheme)
{
    return prefix.startsWith(QLatin1String(scheme), Qt::CaseInsensitive);
}

// The address of a stored path under a web or FTP prefix: the path's parts percent-encoded one
// by one, joined with '/'.
QUrl WebAddress(const QString &prefix, const QStringList &segments)
{
    QStringList encoded;
    for (const QString &segment : segments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return QUrl(prefix + encoded.join(QLatin1Char('/')), QUrl::TolerantMode);
}

void OpenUrl(const QUrl &url, const QString &shown, QWidget *form)
{
    if (!QDesktopServices::openUrl(url))
        Warn(QStringLiteral("详细：系统未能打开附件“%1”！请检查本机是否装有能打开此类文件的程序。").arg(shown), form);
}

} // namespace

const QStringList &OpenableAttachmentKinds()
{
    static const QStringList kinds{
        // documents
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"), QStringLiteral("odt"),
        QStringLiteral("wps"),
        // spreadsheets
        QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("ods"),
        QStringLiteral("et"),
        // presentations
        QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odp"), QStringLiteral("dps"),
        // PDF and text
        QStringLiteral("pdf"), QStringLiteral("txt"),
        // pictures
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"),
        // archives
        QStringLiteral("rar"), QStringLiteral("zip"), QStringLiteral("7z"),
    };
    return kinds;
}

QString AttachmentPathFault(const QString &storedPath)
{
    if (storedPath.isEmpty())
        return QStringLiteral("路径为空");
    if (storedPath.startsWith(QLatin1Char('\\')) || storedPath.startsWith(QLatin1Char('/')))
        return QStringLiteral("不能是绝对路径");
    if (storedPath.contains(QLatin1Char(':')))
        return QStringLiteral("不能含有盘符或冒号");
    const QStringList segments = storedPath.split(SeparatorPattern());
    for (const QString &segment : segments) {
        if (segment.isEmpty())
            return QStringLiteral("不能含有空的路径段");
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("不能含有“.”或“..”");
    }
    return QString();
}

void OpenAttachmentFromStore(const QString &storedPath, QWidget *form)
{
    // Fetched over FTP into the download folder; FetchAttachment has told the user why not.
    const QString local = FetchAttachment(form, storedPath);
    if (local.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(local)))
        Warn(QStringLiteral("详细：附件已下载到“%1”，但没有能打开它的程序！请安装相应的程序后再打开。")
                 .arg(QDir::toNativeSeparators(local)),
             form);
}

void OpenAttachment(platform::ClientDataSet *dataSet, QWidget *form)
{
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty() || dataSet->recNo() < 0)
        return;

    const std::optional<platform::Field> flag = dataSet->findField(NoticeColumn::HasFile());
    if (!flag || flag->asInteger() != 1) {
        Warn(QStringLiteral("详细：此消息不存在附件！"), form);
        return;
    }

    const std::optional<platform::Field> pathField = dataSet->findField(NoticeColumn::FilePath());
    const QString stored = pathField ? pathField->asString() : QString();
    if (const QString fault = AttachmentPathFault(stored); !fault.isEmpty()) {
        Warn(QStringLiteral("详细：附件路径“%1”无效（%2），无法打开附件！请联系发送人重新发送附件。").arg(stored, fault), form);
        return;
    }

    const QStringList segments = stored.split(SeparatorPattern());
    const QString name = segments.last();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString kind = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (!OpenableAttachmentKinds().contains(kind)) {
        const QString what = kind.isEmpty() ? QStringLiteral("附件“%1”没有文件类型").arg(name)
                                            : QStringLiteral("附件类型“.%1”不能打开").arg(kind);
        Warn(QStringLiteral("详细：%1，为安全起见不予打开！可以打开的类型：%2。")
                 .arg(what, OpenableAttachmentKinds().join(QStringLiteral("、"))),
             form);
        return;
    }

    const QString prefix = GetGlobalValue(QStringLiteral("NoticeFileDown"));
    if (prefix.isEmpty()) {
        OpenAttachmentFromStore(stored, form);
        return;
    }

    if (StartsWithScheme(prefix, "http://") || StartsWithScheme(prefix, "https://")
        || StartsWithScheme(prefix, "ftp://")) {
        const QUrl url = WebAddress(prefix, segments);
        if (!url.isValid() || url.host().isEmpty()) {
            Warn(QStringLiteral("详细：附件下载地址“%1”不是有效的网址，无法打开附件！请联系管理员检查下载地址的设置。")
                     .arg(prefix),
                 form);
            return;
        }
        OpenUrl(url, name, form);
        return;
    }

    QString folder = prefix;
    if (StartsWithScheme(prefix, "file:"))
        folder = QUrl(prefix).toLocalFile();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        Warn(QStringLiteral("详细：附件下载地址“%1”既不是网址（http、https、ftp）也不是本机文件夹，无法打开附件！"
                            "请联系管理员检查下载地址的设置。")
                 .arg(prefix),
             form);
        return;
    }
    const QString local = folder + segments.join(QLatin1Char('/'));
    if (!QFileInfo(local).isFile()) {
        Warn(QStringLiteral("详细：附件文件“%1”不存在，无法打开！请联系管理员检查下载文件夹。").arg(local), form);
        return;
    }
    OpenUrl(QUrl::fromLocalFile(local), name, form);
}
