#pragma once

#include "forms/notice/NoticePage.h"

#include <memory>

namespace Ui {
class UnreadPage;
}
namespace platform {
class RichTextToolBar;
struct GridCellParams;
} // namespace platform
class Tfrm_RecNotice;

// Page 1 of the notice center, "未查看的消息": the unread list, the current notice's body and the
// reply pane. Made with the form, which shows it at once.
class TUnreadPage : public TNoticePage
{
public:
    TUnreadPage(Tfrm_RecNotice *form, QWidget *parent);
    ~TUnreadPage() override;

    // The reply editor's formatting toolbar (ToolBar1).
    platform::RichTextToolBar *ReplyToolBar() const { return m_toolBar; }

    // The current notice of the list: its body shown and, by the seen rules, recorded.
    void ShowCurrentNotice();
    // The reply title and greeting for the notice whose body is shown.
    void FollowBody();
    // Replies to the current notice.
    void Reply();
    // The list's caption with its count and how many of its notices still need the employee.
    void ShowListCounts();
    // Problem-parcel rows red.
    void PaintRow(platform::GridCellParams &params);

protected:
    void SetUpPage() override;

private:
    Tfrm_RecNotice *m_form;
    std::unique_ptr<Ui::UnreadPage> m_ui;
    platform::RichTextToolBar *m_toolBar = nullptr;
};
