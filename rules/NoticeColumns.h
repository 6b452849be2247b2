#pragma once

// The names under which the lists read the columns of a notice row and of the seen records:
// the aliases the statements of store/NoticeStatements.cpp give them. Names compare without
// regard to case.

#include <QString>

namespace NoticeColumn {

inline QString Person() { return QStringLiteral("发送人"); }          // PERSON
inline QString SendSite() { return QStringLiteral("发布站点"); }      // SEND_SITE
inline QString Published() { return QStringLiteral("发布时间"); }     // NOTICE_DATETIME
inline QString Title() { return QStringLiteral("标题"); }             // TITLE
inline QString AllowReply() { return QStringLiteral("允许回复"); }    // ALLOW_RESTORE
inline QString MustSee() { return QStringLiteral("必看"); }           // BL_MUST_SEE
inline QString MustReply() { return QStringLiteral("必回"); }         // BL_MUST_REPLY
inline QString RecSites() { return QStringLiteral("接收站点"); }      // REC_SITE, sent query only
inline QString Content() { return QStringLiteral("CONTENT"); }
inline QString Content1() { return QStringLiteral("CONTENT1"); }
inline QString Content2() { return QStringLiteral("CONTENT2"); }
inline QString Guid() { return QStringLiteral("GUID"); }
inline QString FilePath() { return QStringLiteral("FILE_PATH"); }
// 1 when the employee has seen the notice (a seen record, or recorded by the list itself).
inline QString EmployeeSeen() { return QStringLiteral("employee_see"); }
// 1 when FILE_PATH names an attachment.
inline QString HasFile() { return QStringLiteral("bl_file"); }

} // namespace NoticeColumn

// Seen records (tab_notice_see) as the seen batch appends them and the seen list reads them.
namespace SeenColumn {

inline QString Guid() { return QStringLiteral("GUID"); }
inline QString SiteName() { return QStringLiteral("SITE_NAME"); }
inline QString EmployeeName() { return QStringLiteral("EMPLOYEE_NAME"); }
inline QString SeeDate() { return QStringLiteral("SEE_DATE"); }

} // namespace SeenColumn

// Sites (tab_site, and the host's site datasets).
namespace SiteColumn {

inline QString Code() { return QStringLiteral("SITE_CODE"); }
inline QString Name() { return QStringLiteral("SITE_NAME"); }
inline QString Superior() { return QStringLiteral("SUPERIOR_SITE"); }
// The kind of the login site (host dataset loginSite).
inline QString Type() { return QStringLiteral("type"); }

} // namespace SiteColumn
