#include "forms/notice/HostReader.h"

#include "common/pas_Func.h"

QString HostSite()
{
    return GetGlobalValue(QStringLiteral("site"));
}

QString HostEmployee()
{
    return GetGlobalValue(QStringLiteral("employeeName"));
}

NoticeReader HostReader()
{
    return {HostSite(), HostEmployee()};
}
