#include "forms/notice/AttachmentServerText.h"

#include "platform/ftp/FtpClient.h"

namespace {

QString Sentence(const platform::FtpError &error)
{
    using Kind = platform::FtpError::Kind;
    switch (error.kind()) {
    case Kind::NoHost:
        return QStringLiteral("没有设置附件服务器：请管理员在站点客户端的设置中填写附件服务器的地址");
    case Kind::BadHost:
        return QStringLiteral("附件服务器的地址写得不对：请管理员在站点客户端的设置中改正");
    case Kind::BadPort:
        return QStringLiteral("附件服务器的端口不对，应在 1 到 65535 之间：请管理员在站点客户端的设置中改正");
    case Kind::BadCredentials:
        return QStringLiteral("附件服务器的登录名或密码里有不能用的字符：请管理员在站点客户端的设置中重新填写");
    case Kind::NoFolder:
        return QStringLiteral("没有设置附件服务器上的文件夹：请管理员在站点客户端的设置中填写附件文件夹");
    case Kind::Setup:
        return QStringLiteral("无法准备附件的传输，多半是内存不足：请关闭其他程序后再试，仍不行请重新启动本程序");
    case Kind::HostNotFound:
        return QStringLiteral("找不到附件服务器：网络不通，或附件服务器的地址写得不对。请稍后再试，仍不行请告诉管理员");
    case Kind::Unreachable:
        return QStringLiteral("无法连接服务器：附件服务器没有启动，或网络不通。请稍后再试，仍不行请告诉管理员");
    case Kind::TimedOut:
        return QStringLiteral("附件服务器很久没有回答：网络可能很慢或断了。请稍后再试");
    case Kind::LoginRefused:
        return QStringLiteral("附件服务器拒绝了登录：请管理员在站点客户端的设置中检查附件服务器的登录名和密码");
    case Kind::Refused:
        return QStringLiteral("附件服务器拒绝了这一步：文件夹或文件不在，或这个账号没有权限，或服务器的磁盘满了。请告诉管理员");
    case Kind::TlsUnsupported:
        return QStringLiteral("附件服务器不支持加密连接（AUTH TLS），而设置要求加密：请管理员在站点客户端的设置中检查附件服务器的加密设置");
    case Kind::TlsCertificate:
        return QStringLiteral("附件服务器的证书没有通过检查，连接可能不安全：请告诉管理员");
    case Kind::TlsAuthorities:
        return QStringLiteral("读不到附件服务器证书的颁发机构文件：请管理员在站点客户端的设置中检查这个文件");
    case Kind::TlsFailed:
        return QStringLiteral("没能和附件服务器建立加密连接：请稍后再试，仍不行请告诉管理员");
    case Kind::ConnectionLost:
        return QStringLiteral("和附件服务器的连接断了：请稍后再试");
    case Kind::BadReply:
        return QStringLiteral("附件服务器的回答看不懂：请告诉管理员");
    case Kind::Aborted:
        return QStringLiteral("传输已中止");
    case Kind::BadName:
    case Kind::LocalRead:
    case Kind::LocalWrite:
    case Kind::Incomplete:
    case Kind::SizeUnknown:
    case Kind::ListingTooLong:
    case Kind::Other:
        break;
    }
    // The client's own words already say what happened with which name or file.
    return error.message();
}

} // namespace

QString AttachmentServerMessage(const platform::FtpError &error)
{
    const QString sentence = Sentence(error);
    if (error.reply().isEmpty())
        return sentence;
    return sentence + QStringLiteral("。\n服务器的回答：") + error.reply();
}
