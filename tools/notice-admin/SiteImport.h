#pragma once

#include "platform/db/Connection.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The site list file: CSV with a header line (line 1) and the columns site code, name, superior
// site (its code), site type and province.
struct SiteLine
{
    int line = 0;
    QString code, name, superior, type, province;
};

struct SiteLineError
{
    int line = 0;
    QString why;
};

struct SiteFile
{
    QString encoding;   // "UTF-8", "UTF-16LE", "UTF-16BE" or "GB18030"
    std::vector<SiteLine> sites;
    std::vector<SiteLineError> errors;   // by line
};

// Decodes (UTF-8, with or without a byte-order mark, else GB18030) and parses the file, checking
// each line on its own and the lines against each other and against the sites already stored
// (repeated codes and names, unknown superiors, superiors that make a cycle).
SiteFile ReadSiteFile(const QByteArray &bytes, const std::vector<SiteLine> &stored);

// The sites in tab_site (line 0).
std::vector<SiteLine> StoredSites(platform::Connection &connection);

struct SiteImportCount
{
    qint64 inserted = 0;
    qint64 updated = 0;
};

// Inserts or updates by site code, all in one transaction.
SiteImportCount WriteSites(platform::Connection &connection, const std::vector<SiteLine> &sites,
                           const std::vector<SiteLine> &stored);
