#pragma once

// The request line at the top of a composer: the method menu, the URL
// field (which also takes a pasted curl command) and the button that opens
// the URL in a larger editor.

#include "composer/ComposerDrawing.h"
#include "composer/model/RequestDraft.h"
#include "foundation/widgets/ResponderChain.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QGraphicsOpacityEffect;
class QMenu;
QT_END_NAMESPACE

namespace vardun {

// The eight known methods, then a separator and one custom method while
// there is one. Drawn as its title and a small triangle, in the accent
// colour while its window is active, over a capsule while the pointer is
// on it or it is pressed; no bezel.
class HTTPMethodButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int kTitleLeading = 12;
    static constexpr int kIndicatorLeading = 4;
    static constexpr int kIndicatorTrailing = 10;
    static constexpr QSize kIndicatorSize {8, 5};

    struct Appearance {
        std::optional<QColor> capsule; // "GlassButtonHighlight" when hovered or pressed
        QColor text;
    };

    explicit HTTPMethodButton(QWidget* parent = nullptr);

    HTTPMethod httpMethod() const;
    void setHTTPMethod(const HTTPMethod& method);
    // The menu's titles in order, "-" for the separator.
    QStringList menuTitles() const;

    bool isMouseOver() const { return isMouseOver_; }
    Appearance appearance() const;
    // The title's width, its margins and the triangle's; 28 high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CapsulePopUpLook look() const;
    void select(const QString& title);

    QMenu* menu_;
    bool isMouseOver_ = false;
};

// A URL field that hands a pasted curl command on instead of pasting it,
// whether it comes by Ctrl+V, its own menu or Edit > Paste, the middle
// button or a drop.
class URLTextField final : public QLineEdit, public MenuItemValidation {
    Q_OBJECT

public:
    explicit URLTextField(QWidget* parent = nullptr);

    // Pastes `text` as the user's paste would be: a curl command is handed
    // on and the field left as it is.
    void pasteText(const QString& text);

    // Paste as a text field's: while the field can be changed.
    bool validateMenuItem(QAction* item) override;

public slots:
    // Edit > Paste.
    void paste(QObject* sender);

signals:
    void curlCommandPasted(const QString& command);
    void returnPressedForSend();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pasteFromClipboard();
    // Hands `text` on when it is a curl command.
    bool takeCurlCommand(const QString& text);
};

class RequestLineController final : public QWidget {
    Q_OBJECT

public:
    explicit RequestLineController(QWidget* parent = nullptr);

    HTTPMethodButton* methodButton() const { return methodButton_; }
    URLTextField* urlTextField() const { return urlTextField_; }
    QToolButton* expandButton() const { return expandButton_; }

    // A method other than GET, or any URL text (spaces too).
    bool hasContent() const;
    void load(const RequestDraft& draft);
    // Writes the method and the trimmed URL; an empty URL is refused after
    // both were written.
    void commit(RequestDraft& draft) const;

    // 1 while the window is active, 0.5 while it is not; follows the
    // window only while the line is shown.
    double opacity() const;

signals:
    void sendRequested();
    void curlCommandPasted(const QString& command);

private:
    void expandURL();
    void applyWindowDimming();

    HTTPMethodButton* methodButton_;
    URLTextField* urlTextField_;
    QToolButton* expandButton_;
    QGraphicsOpacityEffect* dimming_;
};

} // namespace vardun
