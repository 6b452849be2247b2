#pragma once

#include <QStringView>

namespace platform {

// What starts at a position of a statement's text, for the code that reads statements: a
// literal ('…') or quoted name ("…"), in which a doubled quote stands for itself, or a comment
// (-- to the end of the line, or /* … */). One that is not closed runs to the end of the text.
struct SqlSpan
{
    enum Kind { None, Quoted, Comment };
    Kind kind = None;
    qsizetype end = 0;   // the position after it; the position asked about when there is none
};

SqlSpan SqlSpanAt(QStringView sql, qsizetype position);

} // namespace platform
