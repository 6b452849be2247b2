#include "forms/notice/CaptionLine.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

TCaptionLine::TCaptionLine(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QLabel *TCaptionLine::caption() const
{
    return findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

QSize TCaptionLine::sizeHint() const
{
    const QLabel *label = caption();
    return label ? QSize(label->minimumSizeHint().width(), label->maximumHeight()) : QSize(0, 0);
}

QSize TCaptionLine::minimumSizeHint() const
{
    return sizeHint();
}

bool TCaptionLine::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::Polish:
        if (QLabel *label = caption())
            setFixedHeight(label->maximumHeight());
        break;
    case QEvent::LayoutRequest: {
        // A changed caption asks its parent for a new layout.
        const QLabel *label = caption();
        const int needed = label ? label->minimumSizeHint().width() : 0;
        if (m_width < 0 || qMax(needed, m_width) > width())
            updateGeometry();
        m_width = needed;
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void TCaptionLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (QLabel *label = caption())
        label->setGeometry(rect());
}
