#include "find/TextFindableInspector.h"

#include "foundation/widgets/MenuItems.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

namespace vardun {

TextFindableInspector::TextFindableInspector(QWidget* parent) : QWidget(parent)
{
    findBarController();
}

TextFindableInspector::~TextFindableInspector() = default;

TextFindBarController* TextFindableInspector::findBarController()
{
    if (!findBarController_) {
        findBarController_ = std::make_unique<TextFindBarController>();
        findBarController_->view()->setParent(this);
        connect(findBarController_.get(), &TextFindBarController::bottomAnchorConstantChanged, this,
                &TextFindableInspector::layoutSubviews);
        findBarController_->setBottomAnchorConstant(TextFindBarController::barHeight);
    }
    return findBarController_.get();
}

QRect TextFindableInspector::findBarGeometry()
{
    const double constant = findBarController()->bottomAnchorConstant().value_or(TextFindBarController::barHeight);
    const int top = height() - TextFindBarController::barHeight + int(std::lround(constant));
    return QRect(0, top, width(), TextFindBarController::barHeight);
}

void TextFindableInspector::layoutSubviews()
{
    TextFindBar* bar = findBarController()->view();
    bar->setGeometry(findBarGeometry());
    bar->raise();
}

void TextFindableInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void TextFindableInspector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TextFindableInspector::sendsCommand(const QAction& item, const char* selector)
{
    const QString command = menuItemSelector(item);
    const QLatin1String name(selector);
    if (command == name)
        return true;
    // "copy:" is the slot "copy(QObject*)".
    return name.endsWith(QLatin1Char(':')) && command == name.chopped(1) + QLatin1String("(QObject*)");
}

bool TextFindableInspector::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    TextFinderClient* client = findBarController()->finderClient();
    const bool enabled = client && client->isSearchEnabled();
    if (sendsCommand(*item, "performFindPanelAction:")) {
        const int tag = item->property(kMenuItemTagProperty).toInt();
        return enabled
               && (tag == showFindPanelTag || tag == nextMatchTag || tag == previousMatchTag
                   || tag == setFindStringTag);
    }
    if (sendsCommand(*item, "centerSelectionInVisibleArea:"))
        return enabled;
    return true;
}

void TextFindableInspector::performFindPanelAction(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    TextFinderClient* client = findBarController()->finderClient();
    if (!item || !client || !client->isSearchEnabled())
        return;
    switch (item->property(kMenuItemTagProperty).toInt()) {
    case showFindPanelTag:
        findBarController_->showFindBar(true);
        break;
    case nextMatchTag:
        findBarController_->findNext();
        break;
    case previousMatchTag:
        findBarController_->findPrevious();
        break;
    case setFindStringTag:
        useSelectionForFind();
        break;
    default:
        break;
    }
}

void TextFindableInspector::useSelectionForFind()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus)) {
        std::optional<QString> selected;
        if (auto* line = qobject_cast<QLineEdit*>(focus); line && line->hasSelectedText())
            selected = line->selectedText();
        else if (auto* text = qobject_cast<QTextEdit*>(focus); text && text->textCursor().hasSelection())
            selected = text->textCursor().selectedText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && plain->textCursor().hasSelection())
            selected = plain->textCursor().selectedText();
        if (selected) {
            if (!selected->isEmpty()) {
                findBarController_->searchField()->setText(*selected);
                findBarController_->showFindBar(false);
            }
            return;
        }
    }
    if (TextFinderClient* client = findBarController_->finderClient())
        client->setSearchText();
}

void TextFindableInspector::centerSelectionInVisibleArea(QObject*)
{
    if (TextFinderClient* client = findBarController()->finderClient())
        client->revealCurrentMatch();
}

void TextFindableInspector::cancel(QObject* sender)
{
    if (!findBarController()->view()->isHidden()) {
        findBarController_->hideFindBar();
        return;
    }
    QWidget* window = this->window();
    if (window && window->isFullScreen())
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    else if (!sender)
        systemBeep();
}

} // namespace vardun

#include "moc_TextFindableInspector.cpp"
