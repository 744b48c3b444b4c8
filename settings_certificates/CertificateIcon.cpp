#include "settings_certificates/CertificateIcon.h"

#include "ui_common/Commands.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

namespace vardun {

namespace {

std::function<void(const QString&)>& folderOpener()
{
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace

CertificateIcon::CertificateIcon(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CertificateIcon"));
    setFixedSize(sizeHint());
}

void CertificateIcon::setFile(const QString& path)
{
    file_ = path;
    setCursor(file_.isEmpty() ? Qt::ArrowCursor : Qt::OpenHandCursor);
    setToolTip(file_);
}

void CertificateIcon::setFolderOpenerForTesting(std::function<void(const QString&)> opener)
{
    folderOpener() = std::move(opener);
}

void CertificateIcon::showFolder()
{
    if (folderOpener()) {
        folderOpener()(folder_);
        return;
    }
    QPointer<CertificateIcon> self(this);
    const QString folder = folder_;
    platform::openFolderWithDesktop(folder, [self, folder](const platform::DesktopToolFailure& failure) {
        if (self)
            emit self->folderOpenFailed(folder, failure);
    });
}

void CertificateIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawRootCertificateIcon(painter, QRectF(rect()).adjusted(4, 2, -5, 0), palette());
}

void CertificateIcon::mousePressEvent(QMouseEvent* event)
{
    pressPosition_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void CertificateIcon::mouseMoveEvent(QMouseEvent* event)
{
    if (file_.isEmpty() || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file_)});
    drag->setMimeData(data);
    QPixmap picture(size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    render(&picture, {}, {}, QWidget::DrawChildren);
    drag->setPixmap(picture);
    drag->exec(Qt::CopyAction);
}

void CertificateIcon::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    addCommandItem(menu, QStringLiteral("showInFolder:"), this, [this] { showFolder(); });
    menu.exec(event->globalPos());
}

CertificateStatusSymbol::CertificateStatusSymbol(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void CertificateStatusSymbol::setPositive(bool positive)
{
    positive_ = positive;
    update();
}

void CertificateStatusSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawCertificateStatusSymbol(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), positive_, palette());
}

CertificateBezelIcon::CertificateBezelIcon(BezelGlyph glyph, QColor color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(color)
{
    setFixedSize(sizeHint());
}

void CertificateBezelIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBezelIcon(painter, QRectF(rect()), glyph_, color_);
}

} // namespace vardun

#include "moc_CertificateIcon.cpp"
