#pragma once

#include "platform/core/Export.h"

#include <QCursor>
#include <QHash>
#include <QObject>

namespace platform {

// The host's screen object: a table of numbered cursors and the cursor the whole application
// currently shows. Number 0 is the default cursor; negative numbers are the standard shapes;
// positive numbers are the host's own cursors, registered with setCursorShape.
class NOTICE_PLATFORM_EXPORT Screen : public QObject
{
    Q_OBJECT
public:
    enum StandardCursor {
        crDefault = 0,
        crArrow = -2,
        crCross = -3,
        crIBeam = -4,
        crSizeAll = -22,
        crSizeNESW = -6,
        crSizeNS = -7,
        crSizeNWSE = -8,
        crSizeWE = -9,
        crUpArrow = -10,
        crHourGlass = -11,
        crNo = -18,
        crAppStart = -19,
        crHelp = -20,
        crHandPoint = -21,
    };

    explicit Screen(QObject *parent = nullptr);
    ~Screen() override;

    // Registers (or replaces) the cursor under a number.
    void setCursorShape(int number, const QCursor &cursor);
    bool hasCursorShape(int number) const;
    // The cursor of a number; an unregistered number gives the default arrow.
    QCursor cursorShape(int number) const;

    // The number of the cursor the application shows; 0 while no override is active.
    int cursor() const { return m_cursor; }
    // Shows the cursor of the number over the whole application (an unregistered number shows
    // the default cursor); 0 removes the override.
    void setCursor(int number);

Q_SIGNALS:
    void cursorChanged(int number);

private:
    QHash<int, QCursor> m_shapes;
    int m_cursor = crDefault;
    bool m_overridden = false;
};

} // namespace platform
