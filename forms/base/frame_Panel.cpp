/*
 * Shows a small button that folds the parent widget to the button's height and opens it again. One
 * click handler serves both directions and picks one by comparing the parent's current height with
 * the button's. The open height is kept in the button's "Tag" property and the height limits in
 * two members, so each fold must store all three before it changes the parent.
 */
#include "forms/base/frame_Panel.h"

#include "platform/core/Guard.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// A small triangle pointing down (folded: click to open) or up (open: click to fold).
QPixmap Glyph(bool pointsDown)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (pointsDown) {
        path.moveTo(3, 5);
        path.lineTo(13, 5);
        path.lineTo(8, 11);
    } else {
        path.moveTo(3, 11);
        path.lineTo(13, 11);
        path.lineTo(8, 5);
    }
    path.closeSubpath();
    painter.fillPath(path, QColor(40, 40, 40));
    return pixmap;
}

} // namespace

TWorkPanel::TWorkPanel(QWidget *parent)
    : QFrame(parent)
    , ShowSpeed(new QToolButton(this))
    , ShowHide{Glyph(true), Glyph(false)}
{
    setObjectName(QStringLiteral("WorkPanel"));
    setFixedSize(106, 10);

    ShowSpeed->setObjectName(QStringLiteral("ShowSpeed"));
    ShowSpeed->setAutoRaise(true);
    ShowSpeed->setGeometry(0, 0, 22, 10);
    ShowSpeed->setIconSize(QSize(16, 10));
    ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
    ShowSpeed->setProperty("Tag", 0);

    platform::Connect(ShowSpeed, &QToolButton::clicked, this, &TWorkPanel::ShowSpeedClick);
    WindowCreated();
}

TWorkPanel::~TWorkPanel() = default;

void TWorkPanel::WindowCreated()
{
    showGlyph(1);
}

void TWorkPanel::showGlyph(int index)
{
    m_glyph = index;
    ShowSpeed->setIcon(QIcon(ShowHide.value(index)));
}

void TWorkPanel::ShowSpeedClick()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    const int buttonHeight = ShowSpeed->height();
    // The height itself is the fold state: a parent already as high as the button (10 pixels)
    // counts as folded and is opened.
    if (host->height() != buttonHeight) {
        showGlyph(0);
        ShowSpeed->setProperty("Tag", host->height());
        // setFixedHeight overwrites both limits, so they are saved before it is called.
        m_savedMinimum = host->minimumHeight();
        m_savedMaximum = host->maximumHeight();
        host->setFixedHeight(buttonHeight);
        ShowSpeed->setToolTip(QStringLiteral("最大化面板"));
    } else {
        showGlyph(1);
        const int stored = ShowSpeed->property("Tag").toInt();
        // The limits go back before the resize, since the fixed height would otherwise clamp it. A
        // panel 180 high folds to 10 and returns to 180.
        host->setMinimumHeight(m_savedMinimum);
        host->setMaximumHeight(m_savedMaximum);
        host->resize(host->width(), stored);
        ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
    }
}
