#pragma once

// The "Image" tab of a response: the body decoded as an image, scaled down
// to fit, with its size in a capsule at the bottom right, and a preview
// window (the Quick Preview button, a double click, the space bar) placed
// over the image and owned by the tab's window; Escape and the space bar
// close it. The open preview follows the tab: another flow's image replaces
// its image (at that image's size), and a flow without one closes it. The body's bytes are written to a temporary file
// only when something needs a file (the preview, a drag, a copy, a save, a share), at most once per flow while that
// file exists; a file deleted behind the cache's back is written again.

#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"
#include "inspector_views/MessageImageView.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace vardun {

class MessageContentFileCache;
class PlainBackgroundView;

class ImageInspector final : public QWidget, public MessageInspection, public MessageImageViewDelegate {
    Q_OBJECT

public:
    static std::unique_ptr<ImageInspector> make(const MessageInspectionContext& context, AlertPresenter& alerts);
    // `alerts` (a failed save of the image) outlives the inspector.
    explicit ImageInspector(AlertPresenter& alerts, QWidget* parent = nullptr);
    ~ImageInspector() override;

    QWidget* view() override { return this; }
    QWidget* accessoryView() override { return accessory_; }
    void reset() override;
    // While the body is awaited nothing is shown: the image of the message
    // shown before would stand for the wrong one.
    void clearContent() override;
    void inspect(const std::shared_ptr<Message>& message) override;

    std::shared_ptr<Message> imageMessage() const override { return message_; }
    // Throws DomainError when the file cannot be written (nothing is kept
    // then, so the next call tries again).
    std::optional<QString> temporaryImageFilePath() override;
    // A file named after the title (else the temporary file's name) made
    // plain (plainFileNameComponent) when the temporary file has another
    // name, kept beside it in the cache (under a key of its own) while it
    // exists and the name is the same.
    std::optional<QString> sharedImageFilePath(const std::optional<QString>& title) override;
    // With the tab in a window and an image shown: the image view takes the
    // focus and the preview window closes when open, else opens, centred
    // on the image's rectangle on screen (kept on the screen) as a window
    // of the tab's window. Otherwise a beep.
    void toggleQuickLookPreview() override;

    MessageImageView* imageView() const { return imageView_; }
    // Over the empty view of a body that is no image: why nothing is shown.
    QLabel* placeholderLabel() const { return placeholder_; }
    ImageMetadataOverlay* metadataOverlay() const { return metadataOverlay_; }
    QToolButton* quickLookButton() const { return quickLookButton_; }
    // The preview window while it is open; it shows the image of the
    // temporary file it was opened with (nothing when there was none).
    QWidget* previewWindow() const;
    MessageImageView* previewImageView() const { return previewImageView_.data(); }

    // Null restores MessageContentFileCache::shared().
    void setContentFileCacheForTesting(MessageContentFileCache* cache) { cache_ = cache; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MessageContentFileCache& cache() const;
    void layoutSubviews();
    // The preview's file (written if need be), image, title and frame from
    // what the tab shows now.
    void showInPreview();
    // After the tab was given another message (or none): the open preview
    // shows its image, or closes when it has none.
    void followInspectedImage();

    AlertPresenter& alerts_;
    PlainBackgroundView* background_;
    MessageImageView* imageView_;
    ImageMetadataOverlay* metadataOverlay_;
    QLabel* placeholder_;
    // Deleted with the tab unless its host has deleted it already.
    QPointer<QWidget> accessory_;
    QToolButton* quickLookButton_;
    QPointer<QWidget> preview_;
    QPointer<MessageImageView> previewImageView_;
    std::unique_ptr<MessageImageViewDelegate> previewDelegate_;
    std::shared_ptr<Message> message_;
    std::optional<QString> temporaryFile_;
    std::optional<QString> sharedFile_;
    MessageContentFileCache* cache_ = nullptr;
    // A reset closes the open preview at the end of the turn unless a
    // message came meanwhile.
    bool closePending_ = false;
};

} // namespace vardun
