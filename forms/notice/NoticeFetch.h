#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The folder of the user's downloads that fetched attachments go to ("消息附件" below the
// download folder); made when missing.
QString AttachmentDownloadFolder();

// The folders and file name of a stored FILE_PATH ('\' or '/' between them). Throws
// platform::Exception for a path that could leave the store's folder or the download folder:
// empty, absolute, with a drive letter, an empty, "." or ".." segment, or control characters.
QStringList StoredPathSegments(const QString &filePath);

// Fetches the stored attachment filePath from the attachment store into the download folder
// (file name: the stored name) behind the progress dialog with "中止", the host's main form
// disabled meanwhile. The file is written under a temporary name and renamed when whole; a file
// of that name with the same content is kept as it is, one with other content is kept too and the
// fetched file gets a free name beside it. Answers the local file, or empty after telling the user
// why in a box captioned with the form's caption.
QString FetchAttachment(QWidget *form, const QString &filePath);
