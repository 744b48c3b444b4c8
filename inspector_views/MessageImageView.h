#pragma once

// The image view of the image tab and the capsule with the image's size.
// The view shows a decoded body scaled down to fit (never up), centred,
// playing animated images; a double click on the image, the space bar and
// "Quick Preview" ask the delegate for the preview; the image can be dragged
// out as a file, copied (image and file), its body saved, and shared
// ("Share…", the picker of ui_common/FileSharePicker beside the image). Nothing
// dropped onto it is accepted.

#include "foundation/widgets/ResponderChain.h"

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMovie;
class QBuffer;

namespace vardun {

class AlertPresenter;
class Message;
class MessageImage;

class MessageImageViewDelegate {
public:
    virtual ~MessageImageViewDelegate() = default;
    // The message whose body is shown; null when none.
    virtual std::shared_ptr<Message> imageMessage() const = 0;
    // The path of a temporary file holding the body's bytes, made on
    // demand; none without an image or bytes. May throw: the view then
    // does without the file.
    virtual std::optional<QString> temporaryImageFilePath() = 0;
    // The file to share the image as: a temporary file of the body's bytes
    // named `title` when there is one, else temporaryImageFilePath(), its
    // name plain enough for other programs' command lines. May throw.
    virtual std::optional<QString> sharedImageFilePath(const std::optional<QString>& title) = 0;
    virtual void toggleQuickLookPreview() = 0;
};

class MessageImageView : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr qreal draggingThreshold = 8;

    // `alerts` (a failed save) outlives the view.
    explicit MessageImageView(AlertPresenter& alerts, QWidget* parent = nullptr);
    ~MessageImageView() override;

    MessageImageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MessageImageViewDelegate* delegate) { delegate_ = delegate; }

    // Null shows nothing.
    void setImage(std::shared_ptr<const MessageImage> image);
    const std::shared_ptr<const MessageImage>& image() const { return image_; }
    bool hasImage() const { return image_ != nullptr; }
    // The frame shown now (the first one of a still image).
    QImage currentFrame() const;
    bool isPlaying() const;

    // Where the scaled image is drawn, in the view's coordinates; none
    // without an image.
    std::optional<QRectF> displayedImageRect() const;

    // The context menu, made anew each time: "Quick Preview", a separator,
    // "Copy Image", "Save Image As…", "Share…".
    QMenu* makeContextMenu(QWidget* parent);
    // The file name of the request URL of the shown message's flow: what
    // the shared image is called. None without one.
    std::optional<QString> shareTitle() const;

    bool validateMenuItem(QAction* item) override;

public slots:
    void quickLook(QObject* sender);
    void copy(QObject* sender);
    void copyImage(QObject* sender);
    void saveImage(QObject* sender);
    // The share picker beside the displayed image, preferring its right
    // edge; a beep without an image or its rectangle.
    void share(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::optional<QString> temporaryFile();
    void stopMovie();

    AlertPresenter& alerts_;
    MessageImageViewDelegate* delegate_ = nullptr;
    std::shared_ptr<const MessageImage> image_;
    QBuffer* movieBuffer_ = nullptr;
    QMovie* movie_ = nullptr;
    QPointF mouseDownPoint_;
};

// The capsule over the tab's corner with the image's size in pixels.
class ImageMetadataOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ImageMetadataOverlay(QWidget* parent = nullptr);

    QSize imageSize() const { return imageSize_; }
    void setImageSize(const QSize& size) { imageSize_ = size; }
    // Hidden with an empty label for an empty size; otherwise shown with
    // the width and height joined by " × ".
    void updateLabel();
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    QSize imageSize_;
};

} // namespace vardun
