#include "platform/app/Screen.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::Screen;

namespace {

// The shape the application shows now; none without an override.
std::optional<Qt::CursorShape> OverrideShape()
{
    if (const QCursor *cursor = QGuiApplication::overrideCursor())
        return cursor->shape();
    return std::nullopt;
}

TEST(ScreenCursorTable, StandardNumbersHostNumbersAndUnregisteredOnes)
{
    Screen screen;
    const struct
    {
        int number;
        bool registered;
        Qt::CursorShape shape;
    } cases[] = {
        {Screen::crDefault, true, Qt::ArrowCursor},
        {Screen::crHourGlass, true, Qt::WaitCursor},
        {Screen::crHandPoint, true, Qt::PointingHandCursor},
        {Screen::crIBeam, true, Qt::IBeamCursor},
        {Screen::crSizeWE, true, Qt::SizeHorCursor},
        {102, false, Qt::ArrowCursor},
        {-1, false, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(screen.hasCursorShape(c.number), c.registered);
        EXPECT_EQ(screen.cursorShape(c.number).shape(), c.shape);
    }

    screen.setCursorShape(102, QCursor(Qt::BusyCursor));
    EXPECT_TRUE(screen.hasCursorShape(102));
    EXPECT_EQ(screen.cursorShape(102).shape(), Qt::BusyCursor);
    screen.setCursorShape(102, QCursor(Qt::CrossCursor));
    EXPECT_EQ(screen.cursorShape(102).shape(), Qt::CrossCursor);
    // The default cursor is no entry of the table.
    screen.setCursorShape(Screen::crDefault, QCursor(Qt::CrossCursor));
    EXPECT_EQ(screen.cursorShape(Screen::crDefault).shape(), Qt::ArrowCursor);
}

TEST(ScreenCursor, OverridesTheWholeApplicationUntilSetBackToDefault)
{
    ASSERT_FALSE(OverrideShape());
    Screen screen;
    QSignalSpy changes(&screen, &Screen::cursorChanged);
    screen.setCursorShape(102, QCursor(Qt::BusyCursor));

    screen.setCursor(102);
    EXPECT_EQ(screen.cursor(), 102);
    EXPECT_EQ(OverrideShape(), Qt::BusyCursor);
    // Replacing the shape of the cursor shown shows the new shape.
    screen.setCursorShape(102, QCursor(Qt::WaitCursor));
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    // Another number changes the override instead of stacking a second one.
    screen.setCursor(Screen::crHourGlass);
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    screen.setCursor(103);   // unregistered: the default arrow
    EXPECT_EQ(OverrideShape(), Qt::ArrowCursor);
    screen.setCursor(103);   // the same number again changes nothing
    screen.setCursor(Screen::crDefault);
    EXPECT_FALSE(OverrideShape());
    EXPECT_EQ(screen.cursor(), Screen::crDefault);
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0][0].toInt(), 102);
    EXPECT_EQ(changes[3][0].toInt(), Screen::crDefault);
}

TEST(ScreenCursor, DestroyingTheScreenRemovesItsOverride)
{
    auto screen = std::make_unique<Screen>();
    screen->setCursor(Screen::crHourGlass);
    ASSERT_EQ(OverrideShape(), Qt::WaitCursor);
    screen.reset();
    EXPECT_FALSE(OverrideShape());
}

} // namespace
