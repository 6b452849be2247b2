#pragma once

#include "platform/core/Export.h"
#include "platform/db/Connection.h"

#include <QString>
#include <QVariant>

namespace platform {

// What a dataset reads from its command text and the parameters given to it.

// A parameter's name as the parameter list keeps it: without a leading colon.
NOTICE_PLATFORM_EXPORT QString ParamName(const QString &name);
// Sets the named parameter (names compare ignoring case), adding it at the end when new.
NOTICE_PLATFORM_EXPORT void SetParam(Params &params, const QString &name, const QVariant &value);
// The list SetParam gives when each of the given parameters is set in order on an empty list.
NOTICE_PLATFORM_EXPORT Params MergedParams(const Params &params);

// The one table after the first top-level FROM of a query: "select ... from tab t where"
// gives tab; a join, a list of tables, a derived table or no FROM gives an empty text.
// Literals, quoted names and line comments are skipped; a quoted table name is unquoted.
NOTICE_PLATFORM_EXPORT QString TableOfQuery(const QString &sql);

} // namespace platform
