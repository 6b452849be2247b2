#pragma once

#include "forms/notice/thread_NoticeFileSave.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QFileDialog;
class QLabel;
class QWidget;

// The attachment store's settings, read from the host on every use: the five FTP values
// deciphered with the settings key, the port read as a decimal integer, and the plain values
// FTPNoticeTls (empty or "0": plain FTP, "1": TLS required) and FTPNoticeCaFile.
struct NoticeStoreSettings
{
    QString host;
    QString user;
    QString password;
    QString dir;
    int port = 0;
    NoticeStoreTransport transport;
};
// Throws platform::Exception: "Error: not a Hex String" for a value that is not hexadecimal,
// a port or TLS value that cannot be read, a host without main form.
NoticeStoreSettings ReadNoticeStoreSettings();

// The filter of OpenDialog1: the kinds a notice's attachment usually is.
extern const char *const kAttachmentFilter;

// Choosing, checking and uploading the one attachment of a notice, for the compose page of the
// notice center (form: its message boxes carry the form's caption). The page keeps
// AttachmentFile and Label17; this object holds the upload's state and outcome.
class NoticeUpload : public QObject
{
    Q_OBJECT
public:
    explicit NoticeUpload(QWidget *form);
    ~NoticeUpload() override;

    qint32 UploadStatus = 0;   // 0 while an upload runs, 1 after success, -1 after failure or abort
    QString UploadError;
    QString AttachmentStoredName;
    QString AttachmentDateFolder;
    QString AttachmentSiteFolder;

    // OpenDialog1 for the form: a file dialog kept on it, so its file name persists.
    static QFileDialog *CreateOpenDialog(QWidget *form);

    // Button7Click: runs the dialog; an accepted name the check lets through becomes
    // attachmentFile and Label17 shows "附件：" and the file's name. The dialog's name is
    // emptied in every case, so a cancelled dialog changes nothing.
    void ChooseAttachment(QFileDialog *OpenDialog1, QLabel *Label17, QString &attachmentFile);
    // Button9Click: forgets the file.
    static void ForgetAttachment(QLabel *Label17, QString &attachmentFile);

    // True when the file at path may be attached; otherwise false after telling the user why.
    bool CheckAttachmentFile(const QString &path) const;

    // Stores attachmentFile under a new name in Dir/<server date>/<site>/ while the host's main
    // form is disabled and the progress dialog shows. Answers FILE_PATH (date folder, '\', site
    // folder, '\', stored name) when UploadStatus is 1, else empty with UploadError set.
    QString UploadAttachment(const QString &attachmentFile);

    // Removes the file the last upload stored, for a send whose notice rows could not be
    // stored. The host's main form is disabled while a worker connects and deletes it; a failure
    // is logged (qWarning), not shown: the send's own error follows, and notice-admin purge
    // --attachments removes what stays. Does nothing unless that upload succeeded.
    void RemoveUploadedAttachment();

    // The worker's hand-backs (user-interface thread).
    void ReportUploadSuccess();
    void ReportUploadFailure(const QString &errorText);

private:
    QPointer<QWidget> m_form;
    std::function<void()> m_wakeWaiter;
};
