#pragma once

// The key/value grid of the General section and its value views: a 58-point
// column of right-aligned keys beside the values, or a value across both
// columns. Items are made once; their value views move from grid to grid.

#include "core/flows/ClientApplication.h"
#include "core/services/IPLocation.h"
#include "core/desktop/SystemColor.h"
#include "info_bar/OverviewStyle.h"
#include "ui_common/ExpandableLabel.h"
#include "ui_common/SelectableTextView.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QTextDocument;
class QTimer;
class QToolButton;

namespace vardun {

// The values of the General section's rows.
struct RequestLine {
    QString requestMethod;
    QString requestURL;
};
struct ResponseStatus {
    quint16 code = 0;
    std::optional<QString> reason;
    SystemColor indicatorColor = SystemColor::gray;
};
struct TransferProtocol {
    QString httpVersion;
    std::optional<QString> tlsVersion;
};

class InfoGridValue {
public:
    virtual ~InfoGridValue() = default;
    virtual QWidget* view() = 0;
    // Nothing shows each view's own placeholder; so does a value of a type
    // the view does not show.
    virtual void setValue(const std::any& value) = 0;
};

struct InfoGridKey {
    QString displayName;
    QFont displayFont;
    // Drawn in that colour of the grid's palette, whatever its appearance.
    SystemColorName displayColor = SystemColorName::keyLabel;
};

struct InfoGridItem {
    bool isColspan = false;
    InfoGridKey itemKey;
    InfoGridValue* itemValue = nullptr; // a widget; owned by the grid it is in
};

// A new grid of the items, in order.
QWidget* makeInfoGridView(const std::vector<const InfoGridItem*>& items, QWidget* parent = nullptr);

// Plain text: a String value, else nothing. The single-line form shows one
// line cut at its end until clicked (then up to five, until the selection
// ends); the multi-line form shows it all.
class GridViewLabel final : public ExpandableLabel, public InfoGridValue {
public:
    static GridViewLabel* make(bool multiline);
    QWidget* view() override { return this; }
    void setValue(const std::any& value) override;

private:
    GridViewLabel() = default;
};

class ResponseStatusView final : public QWidget, public InfoGridValue {
public:
    ResponseStatusView();
    QWidget* view() override { return this; }
    void setValue(const std::any& value) override;
    QString text() const { return label_->stringValue(); }
    QColor indicatorColor() const { return indicator_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExpandableLabel* label_;
    QColor indicator_;
};

class ProtocolView final : public QWidget, public InfoGridValue {
public:
    ProtocolView();
    QWidget* view() override { return this; }
    void setValue(const std::any& value) override;
    QString text() const { return protocolLabel_->text(); }
    QString tlsVersionText() const { return tlsVersionLabel_->text(); }
    bool isTlsBadgeShown() const { return !tlsVersionLabel_->isHidden(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBadge();
    QLabel* protocolLabel_;
    QLabel* tlsVersionLabel_;
};

// An icon (a button that opens the details) and a name.
class DetailIconView : public QWidget, public InfoGridValue {
public:
    QWidget* view() override { return this; }
    QString text() const { return label_->stringValue(); }
    bool isIconShown() const;
    QWidget* detailsPopover() const { return popover_; }
    // Opens the details, or closes them when they are open.
    void toggleDetails();

protected:
    DetailIconView(const QString& tooltip);
    virtual QWidget* makeDetails() const = 0;
    QToolButton* imageButton_;
    ExpandableLabel* label_;
    QPointer<QWidget> popover_;
};

class RequestClientView final : public DetailIconView {
public:
    RequestClientView();
    void setValue(const std::any& value) override;
    const std::optional<ClientDetail>& data() const { return data_; }

protected:
    QWidget* makeDetails() const override;

private:
    std::optional<ClientDetail> data_;
};

class LocationView final : public DetailIconView {
public:
    LocationView();
    void setValue(const std::any& value) override;
    const std::shared_ptr<const IPLocation>& location() const { return location_; }

protected:
    QWidget* makeDetails() const override;

private:
    std::shared_ptr<const IPLocation> location_;
};

// The details of a flow's client: the process (below its root process, when
// there is one) with a button that reveals each executable, or the full
// address of a remote client.
QWidget* makeClientDetailView(const ClientDetail& detail, QWidget* parent = nullptr);
// Country, and state and city where known.
QWidget* makeLocationDetailView(const IPLocation& location, QWidget* parent = nullptr);
// Reveals the executable in the file manager; when that fails (or there
// is no file), puts the path on the clipboard, logs why and beeps, or, for
// a folder the desktop could not open, tells it as a failed launch over the
// window `window` (the widget asking) is in by then (lateAlertWindow).
void revealProcessPath(const QString& path, QWidget* window = nullptr);
// The process with its ID: "curl (412)", or the bare name.
QString processDisplayName(const ClientProcess& process);

// The method of the request line, which copies the URL when clicked (and
// says so for a second) and, with Alt held, opens the URL viewer.
class RequestMethodButton final : public QPushButton {
public:
    static constexpr int feedbackDisplayMilliseconds = 1000;

    explicit RequestMethodButton(QWidget* parent = nullptr);
    void showFeedback();
    bool isFeedbackVisible() const { return feedbackVisible_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* feedbackTimer_;
    bool feedbackVisible_ = false;
};

class RequestLineView final : public QWidget, public InfoGridValue {
public:
    // The URL, wrapped at any character (the method sits before its first
    // line) over at most five lines until it is clicked, all of them until
    // the selection ends (Escape, or the focus going elsewhere).
    class URLTextField final : public SelectableTextView {
    public:
        static constexpr int collapsedLines = 5;
        explicit URLTextField(QWidget* parent = nullptr);

    protected:
        void mousePressEvent(QMouseEvent* event) override;
        void keyPressEvent(QKeyEvent* event) override;
        void focusOutEvent(QFocusEvent* event) override;
    };

    RequestLineView();
    ~RequestLineView() override;
    QWidget* view() override { return this; }
    void setValue(const std::any& value) override;

    RequestMethodButton* methodButton() const { return methodButton_; }
    URLTextField* urlLabel() const { return urlLabel_; }
    QString urlText() const { return url_; }
    // Called on Alt-click.
    std::function<void()> openURLViewer;
    // What the clicks need of the desktop; tests replace them.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    std::function<void(const QString&)> writeText;

    void methodButtonClicked();
    void copyURL();
    void requestURLViewer();
    // The one-time tip next to the method ("Click here to copy the URL"),
    // while it is shown.
    QWidget* copyHint() const { return copyHint_; }
    // Puts `url` into `document` in its colours (scheme, host, path,
    // query), character for character.
    static void styleURL(QTextDocument& document, const QString& url, const QPalette& palette);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showCopyHint();
    void placeCopyHint();
    void closeCopyHint();
    void placeMethodButton();

    URLTextField* urlLabel_;
    RequestMethodButton* methodButton_;
    QString url_;
    // The text colour the URL was drawn for.
    QColor styledWith_;
    QPointer<QWidget> copyHint_;
};

} // namespace vardun
