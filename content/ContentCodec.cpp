#include "content/ContentCodec.h"

#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"

#include <QMdiSubWindow>

namespace {

// The form that owns a widget: its window, or the child window of the host's main window
// that holds it.
QWidget *OwnerForm(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    }
    return widget;
}

} // namespace

QString NormaliseBodyText(const QByteArray &written)
{
    const qsizetype nul = written.indexOf('\0');
    const QByteArrayView text = nul < 0 ? QByteArrayView(written) : QByteArrayView(written).first(nul);
    // The written document is 7-bit ASCII; other bytes would be code page 936.
    const QString decoded = platform::DecodeCodePage(text, platform::kCodePageChinese);
    QString out;
    out.reserve(decoded.size() + decoded.size() / 32 + 2);
    qsizetype i = 0;
    const qsizetype n = decoded.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && decoded[end] != u'\r' && decoded[end] != u'\n')
            ++end;
        out += QStringView(decoded).sliced(i, end - i);
        out += u"\r\n";
        if (end < n && decoded[end] == u'\r' && end + 1 < n && decoded[end + 1] == u'\n')
            ++end;
        i = end + 1;
    }
    return out;
}

bool SplitNoticeBody(platform::RichEdit *editor, QString &piece1, QString &piece2, QString &piece3,
                     int maxLength, int pieceSize)
{
    piece1.clear();
    piece2.clear();
    piece3.clear();
    const QString stored = NormaliseBodyText(editor->toRtf());
    const int length = platform::Gb18030Length(stored);
    if (length > maxLength) {
        platform::ShowMessage(QStringLiteral("详细：消息内容长度为\"%1\"超过\"%2\"的最大限制！").arg(length).arg(maxLength),
                              OwnerForm(editor)->windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, editor->window());
        return false;
    }
    // The stored text is ASCII, so byte positions are character positions; a character of
    // more bytes is never split and stays with the piece it starts in when it does not fit.
    QStringView rest(stored);
    QString *pieces[] = {&piece1, &piece2, &piece3};
    for (int k = 0; k < 3 && !rest.isEmpty(); ++k) {
        const qsizetype take = platform::Gb18030PrefixLength(rest, pieceSize);
        *pieces[k] = rest.first(take).toString();
        rest = rest.sliced(take);
    }
    return true;
}

void LoadNoticeBody(platform::RichEdit *box, platform::ClientDataSet *dataSet)
{
    // The new body replaces the old one in one step: a box emptied first would lay itself out
    // (and its form) twice.
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty()) {
        box->clear();
        return;
    }
    QString text;
    try {
        text = dataSet->fieldByName(QStringLiteral("content")).asString()
               + dataSet->fieldByName(QStringLiteral("content1")).asString()
               + dataSet->fieldByName(QStringLiteral("content2")).asString();
    } catch (...) {
        box->clear();
        throw;
    }
    box->setText(text);
}
