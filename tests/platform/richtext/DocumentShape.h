#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <ostream>
#include <vector>

// What a body keeps of a document, paragraph by paragraph and run by run, resolved against
// the document's default font; adjacent runs of one format are merged. Tests compare these.
namespace shape {

struct Run
{
    QString text;
    QString family;
    int halfPoints = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    QString color;   // empty: automatic

    bool sameFormat(const Run &o) const
    {
        return family == o.family && halfPoints == o.halfPoints && bold == o.bold && italic == o.italic
               && underline == o.underline && strike == o.strike && color == o.color;
    }
    bool operator==(const Run &o) const { return text == o.text && sameFormat(o); }
};

enum class List { None, Bullet, Decimal };

struct Paragraph
{
    QString align = QStringLiteral("left");
    List list = List::None;
    std::vector<Run> runs;
    bool operator==(const Paragraph &) const = default;
};

using Document = std::vector<Paragraph>;

Document Describe(const QTextDocument &document);

// Builds a document paragraph by paragraph; each paragraph is written by a function of a cursor.
struct RunSpec
{
    QString text;
    QTextCharFormat format;
};
struct ParagraphSpec
{
    std::vector<RunSpec> runs;
    Qt::Alignment align = Qt::AlignLeft;
    List list = List::None;
};
void Build(QTextDocument &document, const std::vector<ParagraphSpec> &paragraphs);

QTextCharFormat Bold();
QTextCharFormat Italic();
QTextCharFormat Underline();
QTextCharFormat Strike();
QTextCharFormat Font(const QString &family, double points);
QTextCharFormat Color(const QColor &color);
QTextCharFormat operator|(QTextCharFormat a, const QTextCharFormat &b);

std::ostream &operator<<(std::ostream &out, const Run &run);
std::ostream &operator<<(std::ostream &out, const Paragraph &paragraph);

} // namespace shape
