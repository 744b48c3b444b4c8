#include "composer/TextEditViewController.h"

#include "core/handles/EngineRegex.h"
#include "core/text/TextFormatting.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>
#include <QToolButton>

namespace vardun {

namespace {

constexpr int kShowFindPanelTag = 1;
constexpr int kNextMatchTag = 2;
constexpr int kPreviousMatchTag = 3;
constexpr int kSetFindStringTag = 7;

const platform::Logger& textEditLogger()
{
    static const platform::Logger logger(platform::LogCategory::composer, platform::kApplicationIdentifier);
    return logger;
}

void logTextEditError(const QString& what, const std::exception_ptr& error)
{
    textEditLogger().error(QStringLiteral("%1: %2").arg(what, errorDescription(error)));
}

QString languageOf(RequestBody::TextFormat format)
{
    switch (format) {
    case RequestBody::TextFormat::json:
        return QStringLiteral("json");
    case RequestBody::TextFormat::xml:
        return QStringLiteral("xml");
    case RequestBody::TextFormat::raw:
        break;
    }
    return {};
}

std::optional<QString> selectedTextIn(QWidget* widget)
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

// One trailing line break off a selection, unless nothing else is left.
QString searchTextOfSelection(const QString& selection)
{
    QString trimmed = selection;
    if (trimmed.endsWith(QStringLiteral("\r\n")))
        trimmed.chop(2);
    else if (trimmed.endsWith(QLatin1Char('\n')) || trimmed.endsWith(QLatin1Char('\r')))
        trimmed.chop(1);
    return trimmed.isEmpty() ? selection : trimmed;
}

// A magic wand, drawn here in the label colour with an orange tip.
QIcon prettifyIcon(const QPalette& palette)
{
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 16), QPointF(12, 8));
    painter.setPen(QPen(QColor(0xff, 0x95, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [from, to] : {std::pair {QPointF(15, 2), QPointF(15, 6)},
                                   {QPointF(13, 4), QPointF(17, 4)},
                                   std::pair {QPointF(18, 9), QPointF(18, 11)},
                                   {QPointF(10, 3), QPointF(10, 5)}})
        painter.drawLine(from, to);
    return QIcon(pixmap);
}

} // namespace

TextEditViewController::TextEditViewController(QWidget* parent)
    : QWidget(parent), prettifyButton_(new QToolButton), formatPicker_(new QComboBox)
{
    configuration_.mode = EditorConfiguration::EditorMode::editor;
    configuration_.fontSize = int(Keys::editorFontSize().get().intValue);
    editorController_ = std::make_unique<EditorController>(configuration_);

    EditorFindBarConfiguration findBarConfiguration;
    findBarConfiguration.controlBottomSpacing = 0;
    findBarConfiguration.controlHorizontalSpacing = 12;
    findBarConfiguration.separatorColor = requiredNamedViewColor(QStringLiteral("EditorFindBarSeparator"), palette());
    findBarConfiguration.recentsAutosaveName = QStringLiteral("ComposerTextEditRecentSearches");
    findBarController_ = std::make_unique<EditorFindBarController>(findBarConfiguration);
    editorController_->setDelegate(this);
    findBarController_->setFinderClient(this);

    container_ = new QWidget(this);
    editorController_->view()->setParent(container_);
    findBarController_->view()->setParent(container_);
    findBarController_->setViewBottomConstraint(findBarController_->view()->sizeHint().height());
    connect(findBarController_.get(), &EditorFindBarController::viewBottomConstraintChanged, this,
            [this](double) { layoutEditor(); });

    prettifyButton_->setIcon(prettifyIcon(palette()));
    prettifyButton_->setAutoRaise(true);
    prettifyButton_->setToolTip(QStringLiteral("Prettify contents"));
    prettifyButton_->setAccessibleName(QStringLiteral("Prettify contents"));
    prettifyButton_->setVisible(false);
    connect(prettifyButton_, &QToolButton::clicked, this, [this] { formatDocument(nullptr); });
    for (const auto& [format, text] : RawValues<RequestBody::TextFormat>::cases)
        formatPicker_->addItem(QString::fromLatin1(text), static_cast<int>(format));
    formatPicker_->setAccessibleName(QStringLiteral("Text Format"));
    connect(formatPicker_, &QComboBox::activated, this, [this](int index) {
        if (const auto format = fromRawValue<RequestBody::TextFormat>(formatPicker_->itemText(index)))
            setTextFormat(*format);
    });

    displayOptionsSubscription_ = displayOptionsWatcher_.changesPublisher().sink(
        [this](const std::monostate&) { applyEditorOptions(); });
    displayOptionsWatcher_.startObserving();
}

TextEditViewController::~TextEditViewController()
{
    displayOptionsSubscription_.cancel();
    editorController_->setDelegate(nullptr);
    findBarController_->setFinderClient(nullptr);
    // The accessories are this editor's while no tab bar holds them.
    if (prettifyButton_ && !prettifyButton_->parent())
        delete prettifyButton_.data();
    if (formatPicker_ && !formatPicker_->parent())
        delete formatPicker_.data();
}

QComboBox* TextEditViewController::formatPicker() const
{
    return formatPicker_.data();
}

QToolButton* TextEditViewController::prettifyButton() const
{
    return prettifyButton_.data();
}

QWidget* TextEditViewController::leadingAccessory()
{
    return prettifyButton_.data();
}

QWidget* TextEditViewController::trailingAccessory()
{
    return formatPicker_.data();
}

void TextEditViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutEditor();
}

void TextEditViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyEditorOptions();
}

void TextEditViewController::layoutEditor()
{
    container_->setGeometry(rect());
    QWidget* bar = findBarController_->view();
    const int barHeight = bar->sizeHint().height();
    const double below = findBarController_->viewBottomConstraint().value_or(barHeight);
    const int barTop = height() - barHeight + int(below);
    bar->setGeometry(0, barTop, width(), barHeight);
    editorController_->view()->setGeometry(0, 0, width(), std::max(0, barTop));
}

void TextEditViewController::loadEditorIfNeeded()
{
    if (!editorController_->isRemoteEdtiorLoaded()) {
        try {
            editorController_->loadRemoteEditor();
        } catch (...) {
            logTextEditError(QStringLiteral("Unable to setup remote editor"), std::current_exception());
            return;
        }
    }
    applyEditorOptions();
}

void TextEditViewController::applyEditorOptions()
{
    if (!editorController_->isRemoteEdtiorLoaded() || window() == this)
        return;
    try {
        editorController_->updateOptions(displayOptionsWatcher_.editorOptions());
    } catch (...) {
    }
}

void TextEditViewController::setEditorText(const QString& text, const QString& language, bool focusAtStart)
{
    try {
        editorController_->setText(text, language, {}, focusAtStart);
    } catch (...) {
        logTextEditError(QStringLiteral("Unable to set text in editor"), std::current_exception());
        systemBeep();
    }
}

void TextEditViewController::load(const RequestBody& body)
{
    const bool isText = body.kind() == RequestBody::Kind::text;
    textFormat_ = isText ? body.textFormat() : RequestBody::TextFormat::raw;
    prettifyButton_->setVisible(textFormat_ != RequestBody::TextFormat::raw);
    formatPicker_->setCurrentIndex(static_cast<int>(textFormat_));
    loadEditorIfNeeded();
    setEditorText(isText ? body.textValue() : QString(), languageOf(textFormat_), false);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window())
        editorController_->focus();
}

RequestBody TextEditViewController::makeBody() const
{
    QString text;
    try {
        text = editorController_->getText();
    } catch (...) {
        throw ComposerError(QStringLiteral("Unable to get text from editor: ")
                            + errorDescription(std::current_exception()));
    }
    const auto format = fromRawValue<RequestBody::TextFormat>(formatPicker_->currentText());
    return RequestBody::text(text, format.value_or(RequestBody::TextFormat::raw));
}

bool TextEditViewController::hasContent() const
{
    try {
        return makeBody().hasContent();
    } catch (...) {
        return false;
    }
}

void TextEditViewController::setTextFormat(RequestBody::TextFormat format)
{
    if (format == textFormat_)
        return;
    textFormat_ = format;
    prettifyButton_->setVisible(format != RequestBody::TextFormat::raw);
    try {
        editorController_->setLanguage(languageOf(format));
    } catch (...) {
        logTextEditError(QStringLiteral("Unable to set editor language"), std::current_exception());
        systemBeep();
    }
}

void TextEditViewController::formatDocument(QObject*)
{
    if (textFormat_ == RequestBody::TextFormat::raw)
        return;
    QString text;
    try {
        text = editorController_->getText();
    } catch (...) {
        logTextEditError(QStringLiteral("Unable to get text from editor"), std::current_exception());
        systemBeep();
        return;
    }
    const bool json = textFormat_ == RequestBody::TextFormat::json;
    QString formatted;
    try {
        const TextFormattingOptions options = formattingOptions();
        formatted = json ? formatJSON(text, options) : formatXML(text, options);
    } catch (...) {
        logTextEditError(
            QStringLiteral("Unable to format %1 text").arg(json ? QStringLiteral("JSON") : QStringLiteral("XML")),
            std::current_exception());
        systemBeep();
        return;
    }
    setEditorText(formatted, languageOf(textFormat_), true);
}

void TextEditViewController::editorDidChangeContent(const EditorContentChange&)
{
    if (findBarController_->isFindBarActive())
        findBarController_->refreshSearch();
}

void TextEditViewController::editorRequiresCancelSearch()
{
    findBarController_->hideFindBar();
}

void TextEditViewController::editorRequiresSetSearchString(const QString& text)
{
    findBarController_->setSearchText(text, false);
}

std::pair<int, int> TextEditViewController::search(const EditorSearchQuery& query)
{
    try {
        const EditorSearchCount count = editorController_->searchContent(
            query.text, query.options.caseSensitive, query.options.matchWord, query.options.useRegularExpression,
            kSearchLimit, query.origin == EditorSearchOrigin::userInitiated);
        return {count.total, count.focus};
    } catch (...) {
        systemBeep();
        return {0, -1};
    }
}

void TextEditViewController::cancelSearch()
{
    editorController_->cancelSearch();
}

void TextEditViewController::revealCurrentMatch()
{
    try {
        editorController_->revealCurrent();
    } catch (...) {
        systemBeep();
    }
}

int TextEditViewController::findNextMatch()
{
    try {
        return editorController_->findNextMatch();
    } catch (...) {
        systemBeep();
        return -1;
    }
}

int TextEditViewController::findPreviousMatch()
{
    try {
        return editorController_->findPreviousMatch();
    } catch (...) {
        systemBeep();
        return -1;
    }
}

void TextEditViewController::setSearchText()
{
    QString selection;
    try {
        selection = editorController_->getSelectionValue();
    } catch (...) {
        systemBeep();
        return;
    }
    if (selection.isEmpty()) {
        systemBeep();
        return;
    }
    findBarController_->setSearchText(searchTextOfSelection(selection), false);
}

void TextEditViewController::findBarWillBeHidden()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || findBarController_->view()->isAncestorOf(focus))
        editorController_->view()->setFocus(Qt::OtherFocusReason);
}

bool TextEditViewController::isValidRegex(const QString& pattern) const
{
    return isValidJavaScriptRegex(pattern);
}

void TextEditViewController::performFindPanelAction(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item || !findBarController_->finderClient())
        return;
    switch (item->property(kMenuItemTagProperty).toInt()) {
    case kShowFindPanelTag:
        findBarController_->showFindBar();
        break;
    case kNextMatchTag:
        findBarController_->performFindNext();
        break;
    case kPreviousMatchTag:
        findBarController_->performFindPrevious();
        break;
    case kSetFindStringTag: {
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus)) {
            if (auto selected = selectedTextIn(focus)) {
                findBarController_->setSearchText(*selected, false);
                break;
            }
        }
        setSearchText();
        break;
    }
    default:
        break;
    }
}

void TextEditViewController::centerSelectionInVisibleArea(QObject*)
{
    if (findBarController_->finderClient())
        revealCurrentMatch();
}

bool TextEditViewController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector.isEmpty())
        return true;
    if (selector == QLatin1String("formatDocument:"))
        return textFormat_ != RequestBody::TextFormat::raw;
    const bool canFind = findBarController_->finderClient() != nullptr;
    if (selector == QLatin1String("performFindPanelAction:")) {
        const int tag = item->property(kMenuItemTagProperty).toInt();
        // Tags 1, 2, 3 and 7 of the find-panel tags.
        return canFind && tag >= 0 && tag <= 7 && ((142 >> tag) & 1);
    }
    if (selector == QLatin1String("centerSelectionInVisibleArea:"))
        return canFind;
    return true;
}

TextFormattingOptions TextEditViewController::formattingOptions()
{
    return {Keys::editorIndentStyle().get() == IndentStyle::tab, Keys::editorIndentWidth().get().intValue, 100};
}

} // namespace vardun
