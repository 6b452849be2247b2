#pragma once

#include <QFrame>
#include <QList>
#include <QPixmap>

class QToolButton;

// A strip with one button that folds the panel containing it down to the button's height and
// opens it again to the height it had.
class TWorkPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TWorkPanel(QWidget *parent = nullptr);
    ~TWorkPanel() override;

    QToolButton *ShowSpeed;
    // Glyph 0 is shown while the panel is folded, glyph 1 while it is open.
    QList<QPixmap> ShowHide;

    void ShowSpeedClick();
    // Creation of the frame's window: the button shows glyph 1.
    void WindowCreated();

    int glyphIndex() const { return m_glyph; }

private:
    void showGlyph(int index);

    int m_glyph = -1;
    int m_savedMinimum = 0;
    int m_savedMaximum = QWIDGETSIZE_MAX;
};
