#pragma once

// One request composer window: the request line and the status, Send and
// Cancel in its toolbar, the tab strip under it, the editors made as their
// tabs are first shown. Any number may be open; each keeps itself alive
// from makeManaged() until its window closes.

#include "composer/EditorTabBar.h"
#include "composer/model/ComposerCallController.h"
#include "ui_common/WindowCloseConfirmation.h"
#include "ui_common/WindowServices.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>

QT_BEGIN_NAMESPACE
class QStackedWidget;
class QToolBar;
class QToolButton;
QT_END_NAMESPACE

namespace vardun {

class BodyEditViewController;
class HeadersEditViewController;
class Request;
class RequestLineController;
class RequestOptionsViewController;
class ResponseStatusIndicator;
class URLParamsEditViewController;

class ComposerController;

// The composer's window; its toolbar cannot be hidden or moved.
class ComposerWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit ComposerWindow(ComposerController& controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ComposerController& controller_;
};

class ComposerController final : public QObject {
    Q_OBJECT

public:
    // A composer for the captured request, or an empty one, with the
    // application's `services` (its status reveals a call's flow through
    // them, its editor's questions go to their alerts); kept until its
    // window closes. The caller shows it.
    static ComposerController* makeManaged(const WindowServices& services,
                                           const std::shared_ptr<Request>& request = nullptr);
    static const QList<ComposerController*>& managedComposers();

    ComposerController(std::unique_ptr<RequestDraft> draft, WindowServices services);
    ~ComposerController() override;

    void showWindow(QObject* sender);
    ComposerWindow* window() const { return window_; }
    RequestDraft& requestDraft() const { return calls_.draft(); }
    ComposerCallController& calls() { return calls_; }
    RequestLineController* requestLine() const { return requestLine_; }
    EditorTabBarController* tabBar() const { return tabBar_; }
    ResponseStatusIndicator* statusIndicator() const { return statusIndicator_; }
    QToolButton* sendButton() const { return sendButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }

    // Shows a tab, making its editor (loaded from the draft) on first use.
    void selectTab(EditorTab tab);
    // The tab's editor, once made.
    QWidget* tabEditor(EditorTab tab) const;
    std::optional<EditorTab> selectedTab() const;
    void reloadEditorsFromDraft();
    bool draftHasContent();
    // draftHasContent(), or the body's code editor has had keys its page
    // was not asked about since: its text may be more than it tells.
    bool mayHaveDraftContent();

    // With the body's code editor's page asked first for keys typed just
    // before.
    void sendRequest();
    void cancelRequest();
    // Alt held: the flow opens in a window of its own.
    void revealStatus(QObject* sender);
    void importCurlCommand(const QString& text);

    // Whether the window may close now (may ask first). While the body's
    // code editor may hold keys typed just before, its page is asked first
    // and the close is made again with its answer: false meanwhile.
    bool windowShouldClose();
    void windowWillClose();
    // Closes the window as the user's close would, asking first about a
    // draft with content; `reply` answers once whether it closed (false:
    // Cancel, or a later request took over).
    void requestClose(std::function<void(bool closed)> reply);

protected:
    // The request line takes 65% of the window's width, at least 200 pixels.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void commitEditors(RequestDraft& draft);
    void presentAlert(const QString& message, const QString& informative);
    void answerCloseRequest(bool closed);

    WindowServices services_;
    ComposerCallController calls_;
    WindowCloseConfirmation closeConfirmation_;
    QPointer<ComposerWindow> window_;
    QToolBar* toolbar_ = nullptr;
    RequestLineController* requestLine_ = nullptr;
    EditorTabBarController* tabBar_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    std::map<EditorTab, QWidget*> editors_;
    ResponseStatusIndicator* statusIndicator_ = nullptr;
    QAction* statusAction_ = nullptr;
    QToolButton* sendButton_ = nullptr;
    QAction* sendAction_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QPointer<QWidget> statusErrorPopover_;
    std::function<void(bool)> closeReply_;
    // A close or a send waits for the body's page to tell its text.
    bool closeWaitsForBody_ = false;
    bool sendWaitsForBody_ = false;
    bool placed_ = false; // centred at its first showing
};

} // namespace vardun
