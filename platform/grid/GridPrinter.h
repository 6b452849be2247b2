#pragma once

#include "platform/core/Export.h"

#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QString>

class QPagedPaintDevice;

namespace platform {

class DataGrid;

// Prints the visible columns and all rows of a data grid, page by page, with a page header and
// a page footer. Texts of the header and footer may hold "{page}" and "{pages}".
class NOTICE_PLATFORM_EXPORT GridPrinter : public QObject
{
    Q_OBJECT
public:
    enum class Units { Millimeters, Inches };
    enum class RuleLine { None, Single };

    struct PageSection
    {
        QString leftText;
        QString centerText;
        QString rightText;
        QFont font;
        RuleLine line = RuleLine::None;
    };

    explicit GridPrinter(QObject *parent = nullptr);
    ~GridPrinter() override;

    void setGrid(DataGrid *grid);
    DataGrid *grid() const;

    Units units() const { return m_units; }
    void setUnits(Units units) { m_units = units; }
    // Page margins in units.
    QMarginsF margins() const { return m_margins; }
    void setMargins(const QMarginsF &margins) { m_margins = margins; }
    PageSection &pageHeader() { return m_header; }
    const PageSection &pageHeader() const { return m_header; }
    PageSection &pageFooter() { return m_footer; }
    const PageSection &pageFooter() const { return m_footer; }

    // Prints onto a printer or PDF writer; answers the number of pages (0 without a grid or
    // when the device cannot be painted on).
    int print(QPagedPaintDevice *device);
    // Prints into a PDF file; false when the file cannot be written.
    bool printToPdf(const QString &fileName);

private:
    QPointer<DataGrid> m_grid;
    Units m_units = Units::Millimeters;
    QMarginsF m_margins{2.0, 2.0, 2.0, 2.0};
    PageSection m_header;
    PageSection m_footer;
};

} // namespace platform
