#include "forms/notice/ufrm_NoticeFileSave.h"

#include "forms/notice/thread_NoticeFileSave.h"
#include "platform/core/Guard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QPointer<Tfrm_NoticeFileSave> frm_NoticeFileSave;

QString ByteSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', bytes < 10 * 1024 ? 1 : 0);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

Tfrm_NoticeFileSave::Tfrm_NoticeFileSave(Direction direction)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_direction(direction)
{
    setObjectName(QStringLiteral("frm_NoticeFileSave"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString caption = direction == Direction::Upload ? QStringLiteral("正在上传附件") : QStringLiteral("正在下载附件");
    setWindowTitle(caption);
    setFixedSize(360, 96);
    setFrameStyle();

    // Without a window frame there is no caption bar to drag: the caption is a line of the form.
    CaptionLabel = new QLabel(caption, this);
    CaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
    QFont bold = CaptionLabel->font();
    bold.setBold(true);
    CaptionLabel->setFont(bold);
    Button1 = new QPushButton(QStringLiteral("中止"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFocusPolicy(Qt::NoFocus);
    Button1->setAutoDefault(false);
    Button1->setMinimumSize(30, 20);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    auto *top = new QHBoxLayout;
    top->addWidget(CaptionLabel, 1);
    top->addWidget(Button1, 0, Qt::AlignTop | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 8);
    layout->addLayout(top);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Label1);

    platform::Connect(Button1, &QPushButton::clicked, this, &Tfrm_NoticeFileSave::Button1Click);
    FormCreate();
}

Tfrm_NoticeFileSave::~Tfrm_NoticeFileSave() = default;

void Tfrm_NoticeFileSave::setFrameStyle()
{
    setStyleSheet(QStringLiteral("Tfrm_NoticeFileSave { border: 1px solid palette(dark); }"));
}

void Tfrm_NoticeFileSave::FormCreate()
{
    CloseAllowed = false;
    ProgressBar1->setRange(0, 0);   // moving until the first report
    Label1->setText(QStringLiteral("正在连接附件服务器，请稍候……"));
    m_clock.start();
}

void Tfrm_NoticeFileSave::Button1Click()
{
    if (m_abortAction) {
        m_abortAction();
        return;
    }
    if (ActiveUpload)
        ActiveUpload->AbortUpload();
}

void Tfrm_NoticeFileSave::setProgress(qint64 done, qint64 total)
{
    const QString verb = m_direction == Direction::Upload ? QStringLiteral("已上传") : QStringLiteral("已下载");
    if (total > 0) {
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(int(qBound(qint64(0), done * 1000 / total, qint64(1000))));
    } else if (total == 0) {
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(1000);
    }
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    QString text = verb + QLatin1Char(' ') + ByteSizeText(done);
    if (total >= 0)
        text += QStringLiteral(" / ") + ByteSizeText(total);
    if (seconds > 0.05 && done > 0)
        text += QStringLiteral("，") + ByteSizeText(qint64(double(done) / seconds)) + QStringLiteral("/s");
    Label1->setText(text);
}

void Tfrm_NoticeFileSave::closeEvent(QCloseEvent *event)
{
    if (CloseAllowed) {
        event->accept();
        if (frm_NoticeFileSave == this)
            frm_NoticeFileSave = nullptr;
    } else
        event->ignore();
}

void Tfrm_NoticeFileSave::reject()
{
    if (CloseAllowed)
        QDialog::reject();
}

void Tfrm_NoticeFileSave::keyPressEvent(QKeyEvent *event)
{
    platform::RunGuarded([&] {
        if (event->key() == Qt::Key_Escape && !CloseAllowed) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    });
}

void Tfrm_NoticeFileSave::showEvent(QShowEvent *event)
{
    platform::RunGuarded([&] {
        QDialog::showEvent(event);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    });
}
