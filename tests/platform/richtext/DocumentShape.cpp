/*
 * Turns a QTextDocument into plain values that tests can compare, and builds documents from
 * equally plain specs. Build writes the paragraphs through one cursor, with character formats made
 * by the small format functions and joined with |. Describe goes the other way: it walks blocks
 * and fragments, resolves their fonts and merges equal neighbours. The stream operators print the
 * result for failure messages.
 */
#include "DocumentShape.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextList>

#include <cmath>

namespace shape {

Document Describe(const QTextDocument &document)
{
    Document out;
    const QFont base = document.defaultFont();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Paragraph p;
        const Qt::Alignment align = block.blockFormat().alignment();
        if (align & Qt::AlignHCenter)
            p.align = QStringLiteral("center");
        else if (align & Qt::AlignRight)
            p.align = QStringLiteral("right");
        else if (align & Qt::AlignJustify)
            p.align = QStringLiteral("justify");
        if (const QTextList *list = block.textList()) {
            const auto style = list->format().style();
            p.list = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
                             || style == QTextListFormat::ListSquare
                         ? List::Bullet
                         : List::Decimal;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Whatever the fragment leaves unset comes from the default font, so comparing two
            // documents needs the same default font on both.
            const QFont font = format.font().resolve(base);
            Run run;
            run.text = fragment.text();
            run.family = font.families().value(0, font.family());
            // pointSizeF is -1 for a font sized in pixels. The factor 0.75 is 72/96, so 16 px
            // becomes 12 points and halfPoints 24; doubling also keeps 10.5 points whole, as 21.
            double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
            run.halfPoints = static_cast<int>(std::lround(points * 2));
            run.bold = font.bold();
            run.italic = font.italic();
            run.underline = font.underline();
            run.strike = font.strikeOut();
            // Without a foreground brush the colour stays empty, which keeps automatic text apart
            // from text set to black.
            if (format.foreground().style() != Qt::NoBrush)
                run.color = format.foreground().color().name();
            // Fragments can differ in properties that Run doesn't hold; joining them keeps such
            // splits out of the comparison.
            if (!p.runs.empty() && p.runs.back().sameFormat(run))
                p.runs.back().text += run.text;
            else
                p.runs.push_back(run);
        }
        out.push_back(p);
    }
    return out;
}

void Build(QTextDocument &document, const std::vector<ParagraphSpec> &paragraphs)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextList *list = nullptr;
    List listKind = List::None;
    bool first = true;
    for (const ParagraphSpec &p : paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(p.align);
        // A cleared document still has one block. The first paragraph reuses it, since inserting
        // another would leave an empty one on top. Later blocks get an empty character format so
        // the previous run's doesn't carry over.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, QTextCharFormat());
        first = false;
        for (const RunSpec &run : p.runs)
            cursor.insertText(run.text, run.format);
        if (p.list == List::None) {
            // A plain paragraph ends the list, so a later item of the same kind starts a new one.
            list = nullptr;
        } else if (list && listKind == p.list) {
            list->add(cursor.block());
        } else {
            QTextListFormat format;
            format.setStyle(p.list == List::Bullet ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
            list = cursor.createList(format);
            listKind = p.list;
        }
    }
}

QTextCharFormat Bold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}
QTextCharFormat Italic()
{
    QTextCharFormat f;
    f.setFontItalic(true);
    return f;
}
QTextCharFormat Underline()
{
    QTextCharFormat f;
    f.setFontUnderline(true);
    return f;
}
QTextCharFormat Strike()
{
    QTextCharFormat f;
    f.setFontStrikeOut(true);
    return f;
}
QTextCharFormat Font(const QString &family, double points)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(points);
    return f;
}
QTextCharFormat Color(const QColor &color)
{
    QTextCharFormat f;
    f.setForeground(color);
    return f;
}
// Where both set a property, b wins.
QTextCharFormat operator|(QTextCharFormat a, const QTextCharFormat &b)
{
    a.merge(b);
    return a;
}

std::ostream &operator<<(std::ostream &out, const Run &r)
{
    // Bold SimSun at 14 points prints as [text|SimSun 28 b], the size being in half points.
    return out << "[" << r.text.toStdString() << "|" << r.family.toStdString() << " " << r.halfPoints
               << (r.bold ? " b" : "") << (r.italic ? " i" : "") << (r.underline ? " u" : "")
               << (r.strike ? " s" : "") << (r.color.isEmpty() ? "" : " ") << r.color.toStdString() << "]";
}

std::ostream &operator<<(std::ostream &out, const Paragraph &p)
{
    out << "{" << p.align.toStdString() << (p.list == List::Bullet ? " bullet" : p.list == List::Decimal ? " decimal" : "");
    for (const Run &r : p.runs)
        out << " " << r;
    return out << "}\n";
}

} // namespace shape
