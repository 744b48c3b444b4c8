#include "composer/RequestLineController.h"

#include "composer/ComposerDrawing.h"
#include "composer/ExpandedValueEditor.h"
#include "composer/model/ComposerInput.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/MenuItems.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMenu>

namespace vardun {

namespace {

constexpr int kKnownMethodCount = 8;
constexpr int kMethodButtonHeight = 28;

} // namespace

// ---- HTTPMethodButton ------------------------------------------------------------

HTTPMethodButton::HTTPMethodButton(QWidget* parent) : QToolButton(parent), menu_(new QMenu(this))
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setToolTip(QStringLiteral("Select HTTP method"));
    setAccessibleName(QStringLiteral("HTTP Method"));
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const auto& [method, text] : RawValues<KnownMethod>::cases) {
        const QString title = QString::fromLatin1(text);
        menu_->addAction(title, this, [this, title] { select(title); });
    }
    setMenu(menu_);
    select(QStringLiteral("GET"));
    new MainWindowStateObserver(*this, [this] { update(); });
}

HTTPMethod HTTPMethodButton::httpMethod() const
{
    return HTTPMethod::fromText(text());
}

void HTTPMethodButton::setHTTPMethod(const HTTPMethod& method)
{
    const QString title = method.text();
    const QStringList titles = menuTitles();
    if (!method.known() && !titles.contains(title)) {
        const QList<QAction*> actions = menu_->actions();
        for (int i = kKnownMethodCount; i < actions.size(); ++i)
            menu_->removeAction(actions[i]);
        menu_->addSeparator();
        menu_->addAction(title, this, [this, title] { select(title); });
    }
    select(title);
}

QStringList HTTPMethodButton::menuTitles() const
{
    QStringList titles;
    for (const QAction* action : menu_->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

HTTPMethodButton::Appearance HTTPMethodButton::appearance() const
{
    Appearance appearance;
    if (isMouseOver_ || isDown())
        appearance.capsule = requiredNamedViewColor(QStringLiteral("GlassButtonHighlight"), palette());
    appearance.text = looksAsInMainWindow(*this) ? labelAccentColor(palette()) : palette().color(QPalette::WindowText);
    return appearance;
}

CapsulePopUpLook HTTPMethodButton::look() const
{
    const Appearance appearance = this->appearance();
    return {appearance.capsule, appearance.text, kTitleLeading,
            kIndicatorTrailing, kIndicatorSize,  PopUpIndicator::triangle};
}

QSize HTTPMethodButton::sizeHint() const
{
    return {capsulePopUpWidth(*this, text(), look(), kIndicatorLeading), kMethodButtonHeight};
}

void HTTPMethodButton::paintEvent(QPaintEvent*)
{
    paintCapsulePopUp(*this, text(), look());
}

void HTTPMethodButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    isMouseOver_ = true;
    update();
}

void HTTPMethodButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    isMouseOver_ = false;
    update();
}

void HTTPMethodButton::select(const QString& title)
{
    setText(title);
    updateGeometry();
    for (QAction* action : menu_->actions()) {
        if (!action->isSeparator()) {
            action->setCheckable(true);
            action->setChecked(action->text() == title);
        }
    }
}

// ---- URLTextField ------------------------------------------------------------------

URLTextField::URLTextField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("URL or curl command"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Medium);
    setFont(font);
    setFrame(false);
    setAccessibleName(QStringLiteral("URL"));
    QPalette colors = palette();
    colors.setColor(QPalette::Text, requiredNamedViewColor(QStringLiteral("ComposerURL"), colors));
    setPalette(colors);
}

bool URLTextField::takeCurlCommand(const QString& text)
{
    const auto command = curlCommandFromPasted(text);
    if (command)
        emit curlCommandPasted(*command);
    return command.has_value();
}

void URLTextField::pasteText(const QString& text)
{
    if (!takeCurlCommand(text))
        insert(text);
}

void URLTextField::mouseReleaseEvent(QMouseEvent* event)
{
    const QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()
        && takeCurlCommand(clipboard->text(QClipboard::Selection))) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void URLTextField::dropEvent(QDropEvent* event)
{
    if (!isReadOnly() && curlCommandFromPasted(event->mimeData()->text())) {
        // The drop caret the drag showed goes as it does when a drag leaves.
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);
        event->acceptProposedAction();
        takeCurlCommand(event->mimeData()->text());
        return;
    }
    QLineEdit::dropEvent(event);
}

void URLTextField::pasteFromClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isNull()) {
        QLineEdit::paste();
        return;
    }
    pasteText(text);
}

void URLTextField::paste(QObject*)
{
    if (!isReadOnly())
        pasteFromClipboard();
}

bool URLTextField::validateMenuItem(QAction* item)
{
    return menuItemSelector(*item) != QLatin1String("paste:") || !isReadOnly();
}

void URLTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressedForSend();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

// Qt's Paste of a field's standard menu: named "edit-paste" where Qt names
// the items, else known by its title (Qt 6.4 names none of them).
QAction* standardPasteItem(const QMenu& menu)
{
    if (auto* named = menu.findChild<QAction*>(QStringLiteral("edit-paste")))
        return named;
    const QString title = QLineEdit::tr("&Paste");
    for (QAction* item : menu.actions()) {
        if (item->text().section(QLatin1Char('\t'), 0, 0) == title)
            return item;
    }
    return nullptr;
}

} // namespace

void URLTextField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (QAction* paste = standardPasteItem(*menu)) {
        // Qt's paste goes; the menu's own following of its item stays.
        paste->disconnect(this);
        connect(paste, &QAction::triggered, this, &URLTextField::pasteFromClipboard);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- RequestLineController ---------------------------------------------------------

RequestLineController::RequestLineController(QWidget* parent)
    : QWidget(parent)
    , methodButton_(new HTTPMethodButton(this))
    , urlTextField_(new URLTextField(this))
    , expandButton_(new QToolButton(this))
    , dimming_(new QGraphicsOpacityEffect(this))
{
    // Fully opaque until the window's activation first changes.
    dimming_->setOpacity(1.0);
    dimming_->setEnabled(false);
    setGraphicsEffect(dimming_);
    expandButton_->setAutoRaise(true);
    expandButton_->setIcon(expandVerticalIcon(palette()));
    expandButton_->setToolTip(QStringLiteral("Edit URL"));
    expandButton_->setAccessibleName(QStringLiteral("Expand URL"));
    expandButton_->setFocusPolicy(Qt::NoFocus);
    expandButton_->setFixedSize(24, 24);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 10, 0);
    layout->setSpacing(0);
    layout->addWidget(methodButton_);
    layout->addWidget(urlTextField_, 1);
    layout->addSpacing(4);
    layout->addWidget(expandButton_);
    setMinimumWidth(200);
    connect(urlTextField_, &URLTextField::returnPressedForSend, this, &RequestLineController::sendRequested);
    connect(urlTextField_, &URLTextField::curlCommandPasted, this, &RequestLineController::curlCommandPasted);
    connect(expandButton_, &QToolButton::clicked, this, &RequestLineController::expandURL);
    new MainWindowStateObserver(*this, [this] { applyWindowDimming(); });
}

double RequestLineController::opacity() const
{
    return dimming_->isEnabled() ? dimming_->opacity() : 1.0;
}

void RequestLineController::applyWindowDimming()
{
    if (!isVisible() || !window())
        return;
    const bool active = looksAsInMainWindow(*this);
    dimming_->setOpacity(active ? 1.0 : 0.5);
    // The effect draws through an off-screen picture: only while dimmed.
    dimming_->setEnabled(!active);
}

bool RequestLineController::hasContent() const
{
    return methodButton_->httpMethod().text() != QStringLiteral("GET") || !urlTextField_->text().isEmpty();
}

void RequestLineController::load(const RequestDraft& draft)
{
    methodButton_->setHTTPMethod(draft.httpMethod);
    urlTextField_->setText(draft.baseURL);
}

void RequestLineController::commit(RequestDraft& draft) const
{
    draft.httpMethod = methodButton_->httpMethod();
    draft.baseURL = trimmedURLText(urlTextField_->text());
    if (draft.baseURL.isEmpty())
        throw ComposerError(QStringLiteral("URL cannot be empty."));
}

void RequestLineController::expandURL()
{
    if (!window())
        return;
    auto* editor = new ExpandedValueEditor(urlTextField_->text(), window());
    editor->setWindowTitle(QStringLiteral("Edit URL"));
    editor->setAllowsBlankCharacters(false);
    connect(editor, &ExpandedValueEditor::accepted, this,
            [this, editor] { urlTextField_->setText(editor->stringValue()); });
    editor->open();
}

} // namespace vardun

#include "moc_RequestLineController.cpp"
