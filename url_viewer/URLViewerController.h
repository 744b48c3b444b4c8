#pragma once

// The URL viewer: one request URL as large, wrapped, monospaced text whose
// path segments and query keys may be coloured, the query sorted and the
// parts decoded. Two kinds: managed windows, one per flow id, owned by a
// registry until they close; and the info bar's own viewer, which its owner
// keeps, points at its flow with update() and which only hides on close
// (only it offers "Keep on Top"). Main thread only.

#include "url_viewer/URLOptionsModel.h"
#include "url_viewer/URLRenderer.h"
#include "url_viewer/URLViewerRequestContext.h"
#include "foundation/widgets/ResponderChain.h"
#include "ui_common/WindowServices.h"

#include <QMainWindow>
#include <QPointer>
#include <QUuid>

#include <optional>

class QAction;
class QLabel;
class QSlider;
class QTextEdit;
class QToolButton;

namespace vardun {

class URLFindableTextView;
class URLOptionsView;

class URLViewerController final : public QMainWindow, public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr const char* frameAutosaveName = "URLViewer";

    // The info bar's viewer, with the menu bar of `services` (none without it).
    URLViewerController(const QString& url, std::optional<URLViewerRequestContext> requestContext,
                        const WindowServices& services, QWidget* parent = nullptr);
    ~URLViewerController() override;

    // Brings forward the managed window of `managedID`, as it is; else makes
    // one for the URL and the context, with the menu bar of `services`.
    static URLViewerController* showManaged(const WindowServices& services, const QString& url,
                                            std::optional<URLViewerRequestContext> requestContext,
                                            const QUuid& managedID, QObject* sender = nullptr);
    static URLViewerController* managedController(const QUuid& managedID);

    void show(const QString& url, std::optional<URLViewerRequestContext> requestContext, QObject* sender = nullptr);
    void update(const QString& url, std::optional<URLViewerRequestContext> requestContext);

    const QString& currentURL() const { return currentURL_; }
    const std::optional<URLViewerRequestContext>& requestContext() const { return requestContext_; }
    const std::optional<QUuid>& managedID() const { return managedID_; }
    URLOptionsModel& optionsModel() { return *optionsModel_; }
    QTextEdit* textView() const { return textView_; }
    // The text with its find bar.
    URLFindableTextView* findableTextView() const { return findableTextView_; }
    QLabel* titleField() const { return titleField_; }
    QSlider* fontSizeSlider() const { return fontSizeSlider_; }
    QAction* highlightToolbarItem() const { return highlightAction_; }
    QWidget* optionsPopover() const { return optionsPopover_; }
    // What the text view shows, as last rendered.
    const RenderedURL& renderedURL() const { return rendered_; }

    // The title label's text and tooltip for a context.
    static QString windowTitleFor(const std::optional<URLViewerRequestContext>& context);
    static QString titleLabelFor(const std::optional<URLViewerRequestContext>& context);

    // Find and Center Selection: the text view's answer; anything else is on.
    bool validateMenuItem(QAction* item) override;

public slots:
    void highlightButtonClicked();
    void fontSizeSliderChanged(double value);
    void decreaseFontSizeClicked();
    void increaseFontSizeClicked();
    void optionsButtonClicked();
    // Passed on to the text view.
    void performFindPanelAction(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    URLViewerController(const QString& url, std::optional<URLViewerRequestContext> requestContext,
                        std::optional<QUuid> managedID, const WindowServices& services, QWidget* parent);
    void buildToolbar();
    void updateTitle();
    void renderURL();
    void applyFont();
    void applyFloatingWindow(bool floating);
    void updateHighlightButton();
    void changeFontSize(double size);
    URLPalette makePalette() const;

    QString currentURL_;
    std::optional<URLViewerRequestContext> requestContext_;
    std::optional<QUuid> managedID_;
    QPointer<QWidget> optionsPopover_;
    URLOptionsModel* optionsModel_;
    URLFindableTextView* findableTextView_ = nullptr;
    QTextEdit* textView_ = nullptr;
    QLabel* titleField_ = nullptr;
    QAction* highlightAction_ = nullptr;
    QToolButton* highlightButton_ = nullptr;
    QAction* optionsAction_ = nullptr;
    QSlider* fontSizeSlider_ = nullptr;
    RenderedURL rendered_;
    bool rendering_ = false;
};

} // namespace vardun
