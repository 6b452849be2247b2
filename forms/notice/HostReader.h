#pragma once

#include "rules/UnreadNotices.h"

// The employee the notice forms work for: the host values site and employeeName, read anew on
// every call (a missing value reads as empty).
QString HostSite();
QString HostEmployee();
NoticeReader HostReader();
