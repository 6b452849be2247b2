#include "content/ContentCodec.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"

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

NoticeBodyPieces CutNoticeBody(const platform::RichEdit &editor, int maxLength, int pieceSize)
{
    NoticeBodyPieces body;
    const QString stored = NormaliseBodyText(editor.toRtf());
    body.length = platform::Gb18030Length(stored);
    if (body.length > maxLength) {
        body.fault = QStringLiteral("详细：消息内容长度为\"%1\"超过\"%2\"的最大限制！").arg(body.length).arg(maxLength);
        return body;
    }
    // The stored text is ASCII, so byte positions are character positions; a character of
    // more bytes is never split and stays with the piece it starts in when it does not fit.
    QStringView rest(stored);
    QString *pieces[] = {&body.piece1, &body.piece2, &body.piece3};
    for (int k = 0; k < 3 && !rest.isEmpty(); ++k) {
        const qsizetype take = platform::Gb18030PrefixLength(rest, pieceSize);
        *pieces[k] = rest.first(take).toString();
        rest = rest.sliced(take);
    }
    return body;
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
