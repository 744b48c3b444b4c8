#include "editor/EditorFindBarController.h"

#include "foundation/widgets/MenuItems.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr int kShowFindPanelTag = 1;
constexpr int kNextMatchTag = 2;
constexpr int kPreviousMatchTag = 3;
constexpr int kSetFindStringTag = 7;

// The selection of a text widget, when it has one.
std::optional<QString> selectedTextOfWidget(QWidget* widget)
{
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        text = line->selectedText();
    else if (auto* edit = qobject_cast<QTextEdit*>(widget))
        text = edit->textCursor().selectedText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        text = plain->textCursor().selectedText();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

FindBarSeparator::FindBarSeparator(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void FindBarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), separatorColor.value_or(palette().color(QPalette::Mid)));
}

EditorFindBarController::EditorFindBarController(EditorFindBarConfiguration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), bar_(std::make_unique<TextFindBarController>())
{
    bar_->setSlideMilliseconds(slideMilliseconds);
    connect(bar_.get(), &TextFindBarController::bottomAnchorConstantChanged, this,
            &EditorFindBarController::viewBottomConstraintChanged);
}

EditorFindBarController::~EditorFindBarController()
{
    bar_.reset();
}

EditorFinderClient* EditorFindBarController::finderClient() const
{
    return dynamic_cast<EditorFinderClient*>(bar_->finderClient());
}

void EditorFindBarController::setFinderClient(QObject* client)
{
    bar_->setFinderClient(dynamic_cast<EditorFinderClient*>(client) ? client : nullptr);
}

QWidget* EditorFindBarController::view()
{
    if (!view_) {
        TextFindBar* bar = bar_->view();
        // Separator, 8, the controls, the bottom spacing.
        bar_->setControlInsets(static_cast<int>(configuration_.controlHorizontalSpacing), 9,
                               static_cast<int>(configuration_.controlBottomSpacing));
        separator_ = new FindBarSeparator(bar);
        separator_->separatorColor = configuration_.separatorColor;
        separator_->setGeometry(0, 0, bar->width(), 1);
        bar->installEventFilter(this);
        bar_->searchField()->setRecentsAutosaveName(configuration_.recentsAutosaveName);
        view_ = bar;
    }
    return view_;
}

bool EditorFindBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::Resize && separator_)
        separator_->setGeometry(0, 0, view_->width(), 1);
    return QObject::eventFilter(watched, event);
}

bool EditorFindBarController::isFindBarActive()
{
    return !view()->isHidden() && bar_->isBeingSearched;
}

void EditorFindBarController::showFindBar()
{
    performSearch(true);
}

void EditorFindBarController::hideFindBar()
{
    view();
    bar_->hideFindBar();
}

void EditorFindBarController::setSearchText(const QString& text, bool focusing)
{
    if (text.isEmpty())
        return;
    view();
    bar_->searchField()->setText(text);
    performSearch(focusing);
}

void EditorFindBarController::performSearch(bool focusing)
{
    view();
    bar_->showFindBar(focusing);
}

void EditorFindBarController::refreshSearch()
{
    if (view()->isHidden() || !bar_->isBeingSearched)
        return;
    bar_->lastValidSearchArgs.reset();
    const QPointer<QObject> client = dynamic_cast<QObject*>(finderClient());
    if (client)
        finderClient()->searchOrigin_ = EditorSearchOrigin::contentChanged;
    bar_->showFindBar(false);
    // Every other search is the user's; the client may be gone after its wait.
    if (client)
        dynamic_cast<EditorFinderClient*>(client.data())->searchOrigin_ = EditorSearchOrigin::userInitiated;
}

void EditorFindBarController::performFindNext()
{
    view();
    bar_->findNext();
}

void EditorFindBarController::performFindPrevious()
{
    view();
    bar_->findPrevious();
}

void EditorFindBarController::resetMatchState(bool shouldUpdateHintLabel)
{
    view();
    bar_->forgetSearch();
    if (shouldUpdateHintLabel) {
        bar_->updateStatusText();
        bar_->updateHintVisibility();
    }
}

void EditorFindBarController::resetPosition()
{
    view();
    bar_->matchingStat.position = 0;
    bar_->updateStatusText();
    bar_->updateHintVisibility();
}

void EditorFindBarController::performFindPanelAction(QObject* sender, QWidget* host)
{
    auto* item = qobject_cast<QAction*>(sender);
    EditorFinderClient* client = finderClient();
    if (!item || !client || !client->isSearchEnabled())
        return;
    switch (item->property(kMenuItemTagProperty).toInt()) {
    case kShowFindPanelTag:
        showFindBar();
        break;
    case kNextMatchTag:
        performFindNext();
        break;
    case kPreviousMatchTag:
        performFindPrevious();
        break;
    case kSetFindStringTag: {
        QWidget* focus = QApplication::focusWidget();
        if (focus && host && host->isAncestorOf(focus)) {
            if (auto selected = selectedTextOfWidget(focus)) {
                setSearchText(*selected, false);
                break;
            }
        }
        client->setSearchText();
        break;
    }
    default:
        break;
    }
}

void EditorFindBarController::centerSelectionInVisibleArea()
{
    if (EditorFinderClient* client = finderClient())
        client->revealCurrentMatch();
}

std::optional<bool> EditorFindBarController::validateFindMenuItem(QAction* item) const
{
    const QString selector = menuItemSelector(*item);
    EditorFinderClient* client = finderClient();
    const bool canFind = client && client->isSearchEnabled();
    if (selector == QLatin1String("performFindPanelAction:")) {
        const int tag = item->property(kMenuItemTagProperty).toInt();
        return canFind
               && (tag == kShowFindPanelTag || tag == kNextMatchTag || tag == kPreviousMatchTag
                   || tag == kSetFindStringTag);
    }
    if (selector == QLatin1String("centerSelectionInVisibleArea:"))
        return canFind;
    return std::nullopt;
}

} // namespace vardun

#include "moc_EditorFindBarController.cpp"
