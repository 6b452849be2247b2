#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {
class ClientDataSet;
}

// Opens the attachment of the dataset's current notice: the host value NoticeFileDown followed
// by the row's FILE_PATH, through the desktop's handler. Messages carry the form's caption.
void OpenAttachment(platform::ClientDataSet *dataSet, QWidget *form);

// The kinds of file an attachment may be opened as (lower case, without the dot): documents,
// spreadsheets, presentations, PDF, text, pictures and archives; never programs or scripts.
const QStringList &OpenableAttachmentKinds();

// Why a stored attachment path cannot be used as one (empty when it can): it must be relative,
// its parts separated by backslashes or slashes, none of them empty, "." or "..", and none
// holding a drive letter or another colon.
QString AttachmentPathFault(const QString &storedPath);

// The branch for an empty NoticeFileDown: there is no address to open the stored path under,
// so it says that no download address is configured.
void OpenAttachmentFromStore(const QString &storedPath, QWidget *form);
