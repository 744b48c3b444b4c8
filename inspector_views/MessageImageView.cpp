#include "inspector_views/MessageImageView.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "inspector_views/MessageImage.h"
#include "foundation/widgets/ErrorAlert.h"
#include "ui_common/Commands.h"
#include "ui_common/FileSharePicker.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>

namespace vardun {

namespace {

const char* const kActionProperty = "vardunImageAction"; // bool: one of the context menu's own items

} // namespace

MessageImageView::MessageImageView(AlertPresenter& alerts, QWidget* parent) : QWidget(parent), alerts_(alerts)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

MessageImageView::~MessageImageView()
{
    stopMovie();
}

void MessageImageView::stopMovie()
{
    if (movie_) {
        movie_->stop();
        delete movie_;
        movie_ = nullptr;
    }
    delete movieBuffer_;
    movieBuffer_ = nullptr;
}

void MessageImageView::setImage(std::shared_ptr<const MessageImage> image)
{
    stopMovie();
    image_ = std::move(image);
    if (image_ && image_->isAnimated()) {
        movieBuffer_ = new QBuffer(this);
        movieBuffer_->setData(image_->bytes());
        movie_ = new QMovie(movieBuffer_, image_->format(), this);
        connect(movie_, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
        movie_->start();
    }
    update();
}

QImage MessageImageView::currentFrame() const
{
    if (!image_)
        return {};
    if (movie_) {
        const QImage frame = movie_->currentImage();
        if (!frame.isNull())
            return frame;
    }
    return image_->firstFrame();
}

bool MessageImageView::isPlaying() const
{
    return movie_ && movie_->state() == QMovie::Running;
}

std::optional<QRectF> MessageImageView::displayedImageRect() const
{
    if (!image_)
        return std::nullopt;
    const QSizeF imageSize = image_->pixelSize();
    if (imageSize.isEmpty() || width() <= 0 || height() <= 0)
        return std::nullopt;
    // Proportionally down only: a small image keeps its size.
    QSizeF drawn = imageSize;
    if (drawn.width() > width() || drawn.height() > height())
        drawn = imageSize.scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
}

void MessageImageView::paintEvent(QPaintEvent*)
{
    const auto target = displayedImageRect();
    if (!target)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(*target, currentFrame());
}

void MessageImageView::mousePressEvent(QMouseEvent* event)
{
    mouseDownPoint_ = event->position();
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void MessageImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mouseDownPoint_ = event->position();
    const auto rect = displayedImageRect();
    if (event->button() == Qt::LeftButton && rect && rect->contains(event->position()) && delegate_)
        delegate_->toggleQuickLookPreview();
    event->accept();
}

std::optional<QString> MessageImageView::temporaryFile()
{
    if (!delegate_)
        return std::nullopt;
    try {
        return delegate_->temporaryImageFilePath();
    } catch (...) {
        return std::nullopt;
    }
}

void MessageImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || (event->modifiers() & Qt::ControlModifier)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - mouseDownPoint_;
    if (std::abs(moved.x()) < draggingThreshold && std::abs(moved.y()) < draggingThreshold) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const auto rect = displayedImageRect();
    if (!rect || !rect->contains(mouseDownPoint_)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const std::optional<QString> file = temporaryFile();
    if (!file) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(*file)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage frame = currentFrame();
    drag->setPixmap(QPixmap::fromImage(
        frame.scaled(rect->size().toSize().boundedTo(QSize(256, 256)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction);
}

void MessageImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && image_) {
        if (delegate_)
            delegate_->toggleQuickLookPreview();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy(this);
        event->accept();
        return;
    }
    event->ignore();
    QWidget::keyPressEvent(event);
    if (event->isAccepted())
        return;
    // Ask the rest of the window before deciding nothing wanted the key: a
    // beep is only for a key that nobody handled.
    bool handled = false;
    if (QWidget* parent = isWindow() ? nullptr : parentWidget()) {
        QKeyEvent copyForParent(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                                event->nativeVirtualKey(), event->nativeModifiers(), event->text(),
                                event->isAutoRepeat(), static_cast<quint16>(event->count()));
        copyForParent.ignore();
        QApplication::sendEvent(parent, &copyForParent);
        handled = copyForParent.isAccepted();
    }
    if (!handled && event->key() != Qt::Key_unknown
        && !(event->key() >= Qt::Key_Shift && event->key() <= Qt::Key_ScrollLock))
        systemBeep();
    event->accept();
}

QMenu* MessageImageView::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto add = [&](const char* id, void (MessageImageView::*command)(QObject*)) {
        QAction* action = addCommandItem(*menu, QString::fromLatin1(id));
        action->setProperty(kActionProperty, true);
        action->setEnabled(validateMenuItem(action));
        connect(action, &QAction::triggered, this, [this, action, command] { (this->*command)(action); });
    };
    add("quickLook:", &MessageImageView::quickLook);
    menu->addSeparator();
    add("copyImage:", &MessageImageView::copyImage);
    add("saveImage:", &MessageImageView::saveImage);
    add("share:", &MessageImageView::share);
    return menu;
}

bool MessageImageView::validateMenuItem(QAction* item)
{
    // The context menu's own items, and the window's menu items by command.
    if (item->property(kActionProperty).toBool())
        return image_ != nullptr;
    static const QStringList imageCommands {QStringLiteral("copy:"), QStringLiteral("quickLook:"),
                                            QStringLiteral("copyImage:"), QStringLiteral("saveImage:"),
                                            QStringLiteral("share:")};
    QString command = menuItemSelector(*item);
    if (command.endsWith(QStringLiteral("(QObject*)")))
        command = command.left(command.indexOf(u'(')) + u':';
    if (imageCommands.contains(command))
        return image_ != nullptr;
    return true;
}

void MessageImageView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void MessageImageView::quickLook(QObject*)
{
    if (delegate_)
        delegate_->toggleQuickLookPreview();
}

void MessageImageView::copy(QObject* sender)
{
    copyImage(sender);
}

void MessageImageView::copyImage(QObject*)
{
    if (!image_) {
        systemBeep();
        return;
    }
    auto* data = new QMimeData;
    data->setImageData(currentFrame());
    if (const auto file = temporaryFile())
        data->setUrls({QUrl::fromLocalFile(*file)});
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) {
        delete data;
        systemBeep();
        return;
    }
    clipboard->setMimeData(data);
}

void MessageImageView::saveImage(QObject*)
{
    // The panel stands over the tab the image is in, and goes with it.
    QWidget* host = windowOf(this);
    const std::shared_ptr<Message> message = delegate_ ? delegate_->imageMessage() : nullptr;
    if (!host || !image_ || !message || message->body().isEmpty() || !message->body().contentsNoCopy()) {
        systemBeep();
        return;
    }
    const std::optional<QString> file = temporaryFile();
    const QString proposed = file ? QFileInfo(*file).fileName() : QStringLiteral("image.tiff");
    beginSaving(
        host, FilePanelOptions::saving(proposed),
        [message](const QString& path) {
            const auto bytes = message->body().contentsNoCopy();
            if (!bytes)
                throw std::runtime_error("The body’s bytes are no longer available.");
            writeFileAtomically(path, bytes->view());
        },
        [&alerts = alerts_](const std::exception_ptr& error, const QString&, QWidget* window) {
            showErrorAlert(alerts, error, window);
        });
}

std::optional<QString> MessageImageView::shareTitle() const
{
    const std::shared_ptr<Message> message = delegate_ ? delegate_->imageMessage() : nullptr;
    const std::shared_ptr<Flow> flow = message ? message->flow() : nullptr;
    if (!flow || !flow->request() || !flow->url())
        return std::nullopt;
    std::optional<QString> name = flow->url()->filename();
    if (name && name->isEmpty())
        name.reset();
    return name;
}

void MessageImageView::share(QObject*)
{
    const std::optional<QRectF> rect = displayedImageRect();
    if (!rect || !image_) {
        systemBeep();
        return;
    }
    const std::optional<QString> title = shareTitle();
    const QString mimeType = QMimeDatabase().mimeTypeForData(image_->bytes()).name();
    QPointer<MessageImageView> self(this);
    auto* picker = new FileSharePicker(
        fileShareTargets(mimeType),
        [self, title](const FileShareTarget& target) {
            if (!self)
                return;
            std::optional<QString> file;
            try {
                file = self->delegate_ ? self->delegate_->sharedImageFilePath(title) : std::nullopt;
            } catch (...) {
                showErrorAlert(self->alerts_, std::current_exception(), windowOf(self));
                return;
            }
            if (!file) {
                systemBeep();
                return;
            }
            shareFile(target, *file, self->alerts_, self);
        },
        this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    const QRect anchor(mapToGlobal(rect->topLeft()).toPoint(), rect->size().toSize());
    const QScreen* screen = this->screen();
    picker->popupBeside(anchor, screen ? screen->availableGeometry() : anchor);
}

ImageMetadataOverlay::ImageMetadataOverlay(QWidget* parent)
    : QWidget(parent), label_(new QLabel(QStringLiteral("1920 × 1080"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    QFont font = label_->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label_);
    hide();
}

void ImageMetadataOverlay::updateLabel()
{
    if (imageSize_.width() <= 0 && imageSize_.height() <= 0) {
        label_->clear();
        hide();
        return;
    }
    label_->setText(QString::number(imageSize_.width()) + QStringLiteral(" × ") + QString::number(imageSize_.height()));
    adjustSize();
    show();
}

QString ImageMetadataOverlay::text() const
{
    return label_->text();
}

void ImageMetadataOverlay::paintEvent(QPaintEvent*)
{
    // A capsule: the corner radius is half the height.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = height() / 2.0;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.85);
    painter.fillPath(path, fill);
}

} // namespace vardun

#include "moc_MessageImageView.cpp"
