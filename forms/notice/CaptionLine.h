#pragma once

#include <QWidget>

class QLabel;

// Holds a caption line (its one QLabel child) without a layout of its own: a new caption then
// repaints the line only, where a label in the pane's layout would lay out the whole form again
// for every notice. The pane is laid out again only when a caption needs more room than the
// line has, or needed it before.
class TCaptionLine : public QWidget
{
public:
    explicit TCaptionLine(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *caption() const;

    int m_width = -1;   // the caption's width at the last layout request; -1 before the first
};
