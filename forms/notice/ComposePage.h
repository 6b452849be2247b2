#pragma once

#include "forms/notice/NoticePage.h"

#include <memory>

namespace Ui {
class ComposePage;
}
namespace platform {
class RichTextToolBar;
}
class QCheckBox;
class QPushButton;
class Tfrm_RecNotice;

// Page 3 of the notice center, "发送新消息": sender, title, recipients, the three flags, the
// attachment and the body of a new notice, and its send.
class TComposePage : public TNoticePage
{
public:
    TComposePage(Tfrm_RecNotice *form, QWidget *parent);
    ~TComposePage() override;

    // The employee the page sends as (DBEditEh3).
    QString SenderName() const;
    // CheckBox2, "必须回复(&5)", once made.
    QCheckBox *MustReplyBox() const;

    enum class SiteChoice { Own, Other, All };
    // Replaces the recipient list with the site selection dialog's result.
    void ChooseRecipients(SiteChoice mode);
    // Must reply implies must see and allow reply; each rule runs again for the boxes it changes.
    void MustReplyChanged();
    void MustSeeChanged();
    void AllowReplyChanged();
    void ChooseAttachment();
    void ForgetAttachment();
    void Send();

protected:
    void SetUpPage() override;

private:
    Tfrm_RecNotice *m_form;
    std::unique_ptr<Ui::ComposePage> m_ui;
    platform::RichTextToolBar *m_toolBar = nullptr;
};
