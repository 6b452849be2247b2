#pragma once

// Kinds of notices and of sites that the forms treat apart.

#include <QString>

// Problem-parcel notices ("问题件") are answered from the host's "收到问题件查询" menu. The forms
// know them by three tests, each where it is used (the queries leave them out by a fourth, in
// the statements):
// the unread list paints the row red: "问题件" anywhere in the title;
bool PaintedAsProblemParcel(const QString &title);
// the reply points to the host's menu: "问题件:" anywhere in the title;
bool AnsweredFromProblemParcelMenu(const QString &title);
// deletion refuses it: the title's first three characters (six bytes) are "问题件".
bool UndeletableProblemParcel(const QString &title);

// A central site, which may demand replies and delete sent notices: its type holds "中心".
bool IsCentralSiteType(const QString &loginSiteType);
// The two sites that may send to every site of the country.
bool MaySendNationwide(const QString &site);
