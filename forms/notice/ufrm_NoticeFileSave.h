#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The small always-on-top dialog shown while an attachment moves to or from the store: a
// caption line, a progress bar with the bytes moved, the total and the rate, and "中止". The
// user can neither close it (Alt+F4, Escape) nor move it; the opener sets CloseAllowed and
// closes it, and it frees itself.
class Tfrm_NoticeFileSave : public QDialog
{
    Q_OBJECT
public:
    enum class Direction { Upload, Download };
    explicit Tfrm_NoticeFileSave(Direction direction = Direction::Upload);
    ~Tfrm_NoticeFileSave() override;

    QLabel *CaptionLabel;
    QProgressBar *ProgressBar1;
    QLabel *Label1;
    QPushButton *Button1;

    bool CloseAllowed = false;

    // What "中止" does; without one it aborts ActiveUpload while that refers to a worker.
    void setAbortAction(std::function<void()> action) { m_abortAction = std::move(action); }
    // Bytes moved and the total (-1: unknown), shown with the rate since the first report.
    void setProgress(qint64 done, qint64 total);

    void FormCreate();
    void Button1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void setFrameStyle();
    Direction m_direction;
    std::function<void()> m_abortAction;
    QElapsedTimer m_clock;
};

// The dialog on show, or none; none again once it has closed.
extern QPointer<Tfrm_NoticeFileSave> frm_NoticeFileSave;

// "1.5 MB", "320 KB", "12 B".
QString ByteSizeText(qint64 bytes);
