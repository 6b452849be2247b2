#pragma once

#include "platform/core/Export.h"

#include <QList>
#include <QString>
#include <Qt>

namespace platform {

enum class FooterValueType { None, StaticText, RecordCount };

// One footer cell under a column (footer row = position in the column's list).
struct NOTICE_PLATFORM_EXPORT GridFooter
{
    FooterValueType valueType = FooterValueType::None;
    QString text;   // shown for StaticText
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A declared column of a data grid.
struct NOTICE_PLATFORM_EXPORT GridColumn
{
    QString fieldName;
    QString title;
    int width = 64;
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Shows "1" as a ticked box and "0" as a clear one (other values greyed); display only.
    bool checkBoxes = false;
    // A title button sorts the dataset when clicked.
    bool titleButton = false;
    QList<GridFooter> footers;
};

} // namespace platform
