#pragma once

// The request line at the top of a composer: the method menu, the URL
// field (which also takes a pasted curl command) and the button that opens
// the URL in a larger editor.

#include "composer/model/RequestDraft.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QMenu;
QT_END_NAMESPACE

namespace vardun {

// The eight known methods, then a separator and one custom method while
// there is one.
class HTTPMethodButton final : public QToolButton {
    Q_OBJECT

public:
    explicit HTTPMethodButton(QWidget* parent = nullptr);

    HTTPMethod httpMethod() const;
    void setHTTPMethod(const HTTPMethod& method);
    // The menu's titles in order, "-" for the separator.
    QStringList menuTitles() const;

private:
    void select(const QString& title);

    QMenu* menu_;
};

// A URL field that hands a pasted curl command on instead of pasting it.
class URLTextField final : public QLineEdit {
    Q_OBJECT

public:
    explicit URLTextField(QWidget* parent = nullptr);

    // Pastes `text` as the user's paste would be: a curl command is handed
    // on and the field left as it is.
    void pasteText(const QString& text);

signals:
    void curlCommandPasted(const QString& command);
    void returnPressedForSend();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteFromClipboard();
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

signals:
    void sendRequested();
    void curlCommandPasted(const QString& command);

private:
    void expandURL();

    HTTPMethodButton* methodButton_;
    URLTextField* urlTextField_;
    QToolButton* expandButton_;
};

} // namespace vardun
