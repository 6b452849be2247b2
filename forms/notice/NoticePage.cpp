#include "forms/notice/NoticePage.h"

#include "platform/core/Guard.h"

#include <QLayout>

TNoticePage::TNoticePage(QWidget *parent) : QWidget(parent) {}

void TNoticePage::Build()
{
    if (m_built)
        return;
    m_built = true;
    SetUpPage();
    if (m_builtCallback)
        m_builtCallback();
    if (!isVisible())
        return;
    // Controls made under a page already on screen are shown and placed before it paints.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            child->show();
    }
    if (layout())
        layout()->activate();
}

void TNoticePage::showEvent(QShowEvent *event)
{
    platform::RunGuarded([this] { Build(); });
    QWidget::showEvent(event);
}
