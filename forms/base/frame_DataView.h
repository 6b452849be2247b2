#pragma once

#include <QFrame>

class QLabel;

namespace platform {
class DataGrid;
class DataSource;
class GridPrinter;
struct GridCellParams;
} // namespace platform

// The grid frame of every list: a caption line over a data grid on the data source DS, with a
// record-count footer, sortable titles and the column layout kept in the settings file under the
// grid's component path. A form that embeds it inside its own panels makes itself the frame's
// owner (SetComponentOwner) so that the path reads form.frame.DataViewGrid.
class TDataView : public QFrame
{
    Q_OBJECT
public:
    explicit TDataView(QWidget *parent = nullptr);
    ~TDataView() override;

    platform::DataGrid *DataViewGrid;
    QLabel *Panel1;
    platform::GridPrinter *DataViewPrint;
    platform::DataSource *DS;

    void SaveLayout(const QString &iniFileName);
    void RestoreLayout(const QString &iniFileName);

    // Handlers bound to the grid and the data source.
    void DataViewGridGetCellParams(platform::GridCellParams &params);
    void DataViewGridDrawColumnCell(int row, int column);
    void DataViewGridTitleBtnClick(int column);
    void DSStateChange();

    // Creation and destruction of the frame's window: the first showing restores the layout
    // and adds the footers; destroying a frame whose window was created saves the layout.
    // Both use the module's settings file and run once.
    void WindowCreated();
    void WindowDestroyed();
    bool windowCreated() const { return m_windowCreated; }

    // The settings file of the module (empty before library start).
    static QString SettingsFileName();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_windowCreated = false;
    bool m_windowDestroyed = false;
};
