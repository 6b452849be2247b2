/*
 * Maps numbers to cursors and shows one of them over the whole application through Qt's stack of
 * override cursors. m_overridden tells whether this object has an entry on that stack, so it
 * pushes one at most and pops it on return to crDefault or on destruction. Without a
 * QGuiApplication, setCursor just records the number and signals it.
 */
#include "platform/app/Screen.h"

#include <QGuiApplication>

namespace platform {

Screen::Screen(QObject *parent)
    : QObject(parent)
{
    m_shapes.insert(crArrow, QCursor(Qt::ArrowCursor));
    m_shapes.insert(crCross, QCursor(Qt::CrossCursor));
    m_shapes.insert(crIBeam, QCursor(Qt::IBeamCursor));
    m_shapes.insert(crSizeAll, QCursor(Qt::SizeAllCursor));
    m_shapes.insert(crSizeNESW, QCursor(Qt::SizeBDiagCursor));
    m_shapes.insert(crSizeNS, QCursor(Qt::SizeVerCursor));
    m_shapes.insert(crSizeNWSE, QCursor(Qt::SizeFDiagCursor));
    m_shapes.insert(crSizeWE, QCursor(Qt::SizeHorCursor));
    m_shapes.insert(crUpArrow, QCursor(Qt::UpArrowCursor));
    m_shapes.insert(crHourGlass, QCursor(Qt::WaitCursor));
    m_shapes.insert(crNo, QCursor(Qt::ForbiddenCursor));
    m_shapes.insert(crAppStart, QCursor(Qt::BusyCursor));
    m_shapes.insert(crHelp, QCursor(Qt::WhatsThisCursor));
    m_shapes.insert(crHandPoint, QCursor(Qt::PointingHandCursor));
}

Screen::~Screen()
{
    if (m_overridden && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void Screen::setCursorShape(int number, const QCursor &cursor)
{
    // Number 0 stands for the absence of an override, so it can't hold a cursor.
    if (number == crDefault)
        return;
    m_shapes.insert(number, cursor);
    // The number on show has been given a new cursor; the stack holds the old one until it is
    // changed here.
    if (number == m_cursor && m_overridden)
        QGuiApplication::changeOverrideCursor(cursor);
}

bool Screen::hasCursorShape(int number) const
{
    return number == crDefault || m_shapes.contains(number);
}

QCursor Screen::cursorShape(int number) const
{
    return m_shapes.value(number, QCursor(Qt::ArrowCursor));
}

void Screen::setCursor(int number)
{
    if (number == m_cursor)
        return;
    m_cursor = number;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (number == crDefault) {
            if (m_overridden)
                QGuiApplication::restoreOverrideCursor();
            m_overridden = false;
        } else if (m_overridden) {
            // Replaces the entry in place; a second push would need a second restore. For example
            // 0 to -11 pushes, -11 to -2 changes, -2 to 0 pops.
            QGuiApplication::changeOverrideCursor(cursorShape(number));
        } else {
            QGuiApplication::setOverrideCursor(cursorShape(number));
            m_overridden = true;
        }
    }
    Q_EMIT cursorChanged(number);
}

} // namespace platform
