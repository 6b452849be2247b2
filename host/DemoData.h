#pragma once

#include <QString>

namespace platform {
class Connection;
}

// The demo: an embedded database in the user's data folder with a site network of a few
// provinces and a handful of notices of every kind addressed to the demo login site.
inline constexpr char kDemoLoginSite[] = "广东分拨中心";
inline constexpr char kDemoEmployee[] = "李明";
inline constexpr char kDemoUserType[] = "1";
inline constexpr char kDemoNoticeFileDown[] = "http://localhost/notice/";

// notice-demo.sqlite in the user's data folder (the folder is created).
QString DemoDatabasePath();

// Creates the schema where it is missing and, when tab_site is still empty, fills the sites and
// notices. Answers whether it filled anything. Throws platform::DatabaseError.
bool CreateDemoDatabase(platform::Connection &connection);

// A minimal RTF document of plain text (code page 936, 7-bit output, lines ending in CR LF).
QString PlainTextRtf(const QString &text);
