#include "forms/notice/AttachmentServerText.h"

#include "platform/ftp/FtpClient.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::FtpError::Kind;

TEST(AttachmentServerText, SaysWhatHappenedFirstAndTheServersReplyLast)
{
    const struct
    {
        const char *name;
        platform::FtpError error;
        QString text;
    } cases[] = {
        {"login refused", platform::FtpError(Kind::LoginRefused, u"服务器拒绝登录：530 Login incorrect."_qs,
                                             u"530 Login incorrect."_qs),
         u"附件服务器拒绝了登录：请管理员在站点客户端的设置中检查附件服务器的登录名和密码。\n"
         u"服务器的回答：530 Login incorrect."_qs},
        {"no server set up", platform::FtpError(Kind::NoHost, u"没有设置服务器地址"_qs),
         u"没有设置附件服务器：请管理员在站点客户端的设置中填写附件服务器的地址"_qs},
        {"nothing answers", platform::FtpError(Kind::Unreachable, u"无法连接服务器，服务器未启动或不可达"_qs),
         u"无法连接服务器：附件服务器没有启动，或网络不通。请稍后再试，仍不行请告诉管理员"_qs},
        {"a missing folder", platform::FtpError(Kind::Refused, u"550 No such file or directory."_qs,
                                                u"550 No such file or directory."_qs),
         u"附件服务器拒绝了这一步：文件夹或文件不在，或这个账号没有权限，或服务器的磁盘满了。请告诉管理员。\n"
         u"服务器的回答：550 No such file or directory."_qs},
        {"the client's own words", platform::FtpError(Kind::Incomplete, u"服务器收到 3 字节，本地文件是 4 字节，文件没有完整上传"_qs),
         u"服务器收到 3 字节，本地文件是 4 字节，文件没有完整上传"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttachmentServerMessage(c.error), c.text);
    }
}

TEST(AttachmentServerText, NoTextNamesTheHostsSettingsKeysOrItsJargon)
{
    for (int kind = int(Kind::NoHost); kind <= int(Kind::Other); ++kind) {
        SCOPED_TRACE(kind);
        const QString text = AttachmentServerMessage(platform::FtpError(Kind(kind), u"x"_qs));
        EXPECT_FALSE(text.contains(u"FTPNotice"_qs)) << text.toStdString();
        EXPECT_FALSE(text.contains(u"宿主"_qs)) << text.toStdString();
        EXPECT_FALSE(text.isEmpty());
    }
}

} // namespace
