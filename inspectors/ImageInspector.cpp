#include "inspectors/ImageInspector.h"

#include "sessions/MessageContentFileCache.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "foundation/widgets/AccessibleWindowRole.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "inspectors/AccessoryControls.h"
#include "inspector_views/AccessorySeparators.h"
#include "inspector_views/MessageContentRules.h"
#include "inspector_views/MessageImage.h"
#include "inspector_views/SafeFileName.h"
#include "ui_common/PlainBackgroundView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vardun {

namespace {

// The preview window: a panel of the inspector's window (a tab's own, in a
// window with tabs), kept above it as the user works there, that Escape
// closes (its image view passes on the keys it does not use). A plain
// window would be a window of its own to the window manager, which sends
// it behind at the first click in the list.
class ImagePreviewWindow final : public QWidget {
public:
    // A window to screen readers too, as it is to the eye.
    explicit ImagePreviewWindow(QWidget* owner) : QWidget(owner, Qt::Tool) { setAccessibleAsWindow(*this); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// The preview's image view works on the file the preview was opened with;
// the space bar (and a double click) closes the preview.
class PreviewImageDelegate final : public MessageImageViewDelegate {
public:
    std::shared_ptr<Message> imageMessage() const override { return nullptr; }
    std::optional<QString> temporaryImageFilePath() override { return file; }
    std::optional<QString> sharedImageFilePath(const std::optional<QString>&) override { return file; }
    void toggleQuickLookPreview() override
    {
        if (window)
            window->close();
    }

    std::optional<QString> file;
    QPointer<QWidget> window;
};

} // namespace

std::unique_ptr<ImageInspector> ImageInspector::make(const MessageInspectionContext&, AlertPresenter& alerts)
{
    return std::make_unique<ImageInspector>(alerts);
}

ImageInspector::ImageInspector(AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , alerts_(alerts)
    , background_(new PlainBackgroundView(this))
    , imageView_(new MessageImageView(alerts, this))
    , metadataOverlay_(new ImageMetadataOverlay(this))
    , placeholder_(new QLabel(this))
    , accessory_(new QWidget)
    , quickLookButton_(makeAccessoryButton(QStringLiteral("eye.fill"), QStringLiteral("Quick Preview"), 25, accessory_))
{
    background_->setMaterial(QPalette::Base);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setTextFormat(Qt::PlainText);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->hide();
    imageView_->setDelegate(this);

    auto* row = new QHBoxLayout(accessory_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(quickLookButton_);
    auto* separator = new MessageInspectorAccessorySeparator(accessory_);
    separator->setFixedSize(1, 14);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    quickLookButton_->setEnabled(false);
    connect(quickLookButton_, &QToolButton::clicked, this, &ImageInspector::toggleQuickLookPreview);
    layoutSubviews();
}

ImageInspector::~ImageInspector()
{
    imageView_->setDelegate(nullptr);
    delete preview_;
    delete accessory_;
}

MessageContentFileCache& ImageInspector::cache() const
{
    return cache_ ? *cache_ : MessageContentFileCache::shared();
}

void ImageInspector::reset()
{
    metadataOverlay_->setImageSize({});
    metadataOverlay_->updateLabel();
    message_.reset();
    temporaryFile_.reset();
    sharedFile_.reset();
    layoutSubviews();
    // A new selection resets the tab and then shows its flow: the open
    // preview follows that flow's image, or closes when none comes in this
    // turn (a flow without an image tab, no flow).
    if (previewWindow() && !closePending_) {
        closePending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (std::exchange(closePending_, false) && preview_)
                preview_->close();
        });
    }
}

void ImageInspector::clearContent()
{
    imageView_->setImage(nullptr);
    placeholder_->clear();
    placeholder_->hide();
    metadataOverlay_->setImageSize({});
    metadataOverlay_->updateLabel();
    quickLookButton_->setEnabled(false);
    temporaryFile_.reset();
    sharedFile_.reset();
    followInspectedImage();
}

void ImageInspector::inspect(const std::shared_ptr<Message>& message)
{
    message_ = message;
    temporaryFile_.reset();
    sharedFile_.reset();
    std::shared_ptr<const MessageImage> image;
    if (message) {
        if (std::optional<EngineBytes> bytes = message->body().contentsNoCopy())
            image = MessageImage::decode(std::move(*bytes));
    }
    // No image, no size: a size left from the last image would describe
    // nothing on screen.
    metadataOverlay_->setImageSize(image ? image->pixelSize() : QSize());
    metadataOverlay_->updateLabel();
    imageView_->setImage(image);
    QStringList why;
    if (!image && message && message->bodyLeftOutByFile()) {
        // Nothing of it to decode: the file did not hold it.
        why << bodyNotWholeNote(*message);
    } else if (!image && message && !message->body().isEmpty()) {
        why << QStringLiteral("The body is not an image that can be shown.");
        why << bodyDecodingNotes(*message, false);
    }
    placeholder_->setText(why.join(u'\n'));
    placeholder_->setVisible(!why.isEmpty());
    quickLookButton_->setEnabled(image != nullptr);
    layoutSubviews();
    followInspectedImage();
}

std::optional<QString> ImageInspector::temporaryImageFilePath()
{
    if (temporaryFile_ && QFileInfo::exists(*temporaryFile_))
        return temporaryFile_;
    temporaryFile_.reset();
    if (!imageView_->hasImage() || !message_)
        return std::nullopt;
    const std::shared_ptr<Flow> flow = message_->flow();
    if (!flow)
        return std::nullopt;
    const std::optional<EngineBytes> bytes = message_->body().contentsNoCopy();
    if (!bytes)
        return std::nullopt;
    if (const std::optional<QUrl> stored = cache().contentURL(flow->flowID())) {
        temporaryFile_ = stored->toLocalFile();
        return temporaryFile_;
    }
    const QString name = safeFileNameComponent(message_->suggestedFilename(), QStringLiteral("image"));
    const QUrl url = cache().store(bytes->toByteArray(), name, flow->flowID());
    temporaryFile_ = url.toLocalFile();
    return temporaryFile_;
}

std::optional<QString> ImageInspector::sharedImageFilePath(const std::optional<QString>& title)
{
    const std::optional<QString> file = temporaryImageFilePath();
    if (!file || !message_)
        return file;
    // Named from traffic and handed to other programs: a plain name (the
    // title's, else the flow's own file's).
    const QString name = MessageContentFileCache::safeFileName(
        plainFileNameComponent(title ? *title : QFileInfo(*file).fileName(), QStringLiteral("image")));
    if (QFileInfo(*file).fileName() == name)
        return file;
    if (sharedFile_ && QFileInfo::exists(*sharedFile_) && QFileInfo(*sharedFile_).fileName() == name)
        return sharedFile_;
    sharedFile_.reset();
    const std::shared_ptr<Flow> flow = message_->flow();
    const std::optional<EngineBytes> bytes = message_->body().contentsNoCopy();
    if (!flow || !bytes)
        return file;
    // Beside the flow's own file, which a drag or a copy may hold.
    const QUuid key = QUuid::createUuidV5(flow->flowID(), QStringLiteral("shared"));
    if (const std::optional<QUrl> stored = cache().contentURL(key);
        stored && QFileInfo(stored->toLocalFile()).fileName() == name) {
        sharedFile_ = stored->toLocalFile();
        return sharedFile_;
    }
    sharedFile_ = cache().store(bytes->toByteArray(), name, key).toLocalFile();
    return sharedFile_;
}

QWidget* ImageInspector::previewWindow() const
{
    return preview_ && preview_->isVisible() ? preview_.data() : nullptr;
}

void ImageInspector::toggleQuickLookPreview()
{
    if (!isVisible() || !imageView_->hasImage()) {
        systemBeep();
        return;
    }
    imageView_->setFocus(Qt::OtherFocusReason);
    closePending_ = false;
    if (previewWindow()) {
        preview_->close();
        return;
    }
    QWidget* owner = windowOf(this);
    if (!preview_) {
        preview_ = new ImagePreviewWindow(owner);
        preview_->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(preview_);
        layout->setContentsMargins(0, 0, 0, 0);
        previewImageView_ = new MessageImageView(alerts_, preview_);
        if (!previewDelegate_)
            previewDelegate_ = std::make_unique<PreviewImageDelegate>();
        previewImageView_->setDelegate(previewDelegate_.get());
        layout->addWidget(previewImageView_);
    } else if (preview_->parentWidget() != owner) {
        // The inspector moved to another window since (a detached inspector).
        preview_->setParent(owner, Qt::Tool);
    }
    showInPreview();
    keepAboveItsWindow(*preview_);
    preview_->show();
    preview_->raise();
    preview_->activateWindow();
}

void ImageInspector::showInPreview()
{
    // A file that cannot be written leaves the preview empty.
    std::optional<QString> file;
    try {
        file = temporaryImageFilePath();
    } catch (...) {
        file.reset();
    }
    auto& delegate = static_cast<PreviewImageDelegate&>(*previewDelegate_);
    delegate.file = file;
    delegate.window = preview_;
    // The preview shows the file; without one there is nothing to show.
    previewImageView_->setImage(file ? imageView_->image() : nullptr);
    preview_->setWindowTitle(file ? QFileInfo(*file).fileName() : QStringLiteral("Quick Preview"));
    // Over the image as it is drawn, at most 80% of the screen.
    const std::optional<QRectF> drawn = imageView_->displayedImageRect();
    const QRect source = drawn ? QRect(imageView_->mapToGlobal(drawn->topLeft()).toPoint(), drawn->size().toSize())
                               : QRect(imageView_->mapToGlobal(QPoint()), imageView_->size());
    const QScreen* screen = window()->screen();
    const QRect available = screen ? screen->availableGeometry()
                                   : QRect(source.center() - QPoint(400, 300), QSize(800, 600));
    const QSize size = imageView_->image()->pixelSize().boundedTo(available.size() * 0.8).expandedTo(QSize(200, 150));
    QRect frame(QPoint(), size);
    frame.moveCenter(source.center());
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    preview_->setGeometry(frame);
}

void ImageInspector::followInspectedImage()
{
    closePending_ = false;
    if (!previewWindow())
        return;
    // Another flow's image, or none: the preview stands for what the tab
    // shows, as the tab beside it does.
    if (!isVisible() || !imageView_->hasImage() || !message_) {
        preview_->close();
        return;
    }
    // In place, without taking the focus from the list the user clicks in.
    showInPreview();
}

void ImageInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void ImageInspector::layoutSubviews()
{
    background_->setGeometry(rect());
    imageView_->setGeometry(rect().adjusted(16, 16, -16, -16));
    placeholder_->setGeometry(rect().adjusted(32, 32, -32, -32));
    const QSize overlay = metadataOverlay_->sizeHint();
    metadataOverlay_->setGeometry(width() - 12 - overlay.width(), height() - 12 - overlay.height(), overlay.width(),
                                  overlay.height());
    metadataOverlay_->raise();
}

} // namespace vardun

#include "moc_ImageInspector.cpp"
