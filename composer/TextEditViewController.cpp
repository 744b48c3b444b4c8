#include "composer/TextEditViewController.h"

#include "composer/ComposerDrawing.h"

#include "core/text/TextFormatting.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/DeferredDeletionHold.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QResizeEvent>
#include <QToolButton>

#include <utility>

namespace vardun {

namespace {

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

} // namespace

TextEditViewController::TextEditViewController(AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , EditorFinderClient(kSearchLimit)
    , prettifyButton_(new QToolButton)
    , formatPicker_(new BodyTabBarPopUpButton)
{
    configuration_.mode = EditorConfiguration::EditorMode::editor;
    configuration_.fontSize = int(Keys::editorFontSize().get().intValue);
    editorController_ = std::make_unique<EditorController>(configuration_, alerts);

    EditorFindBarConfiguration findBarConfiguration;
    findBarConfiguration.controlBottomSpacing = 0;
    findBarConfiguration.controlHorizontalSpacing = 12;
    findBarConfiguration.separatorColor = requiredNamedViewColor(QStringLiteral("EditorFindBarSeparator"), palette());
    findBarConfiguration.recentsAutosaveName = QStringLiteral("ComposerTextEditRecentSearches");
    findBarController_ = std::make_unique<EditorFindBarController>(findBarConfiguration);
    editorController_->setDelegate(this);
    setFinderTargets(editorController_.get(), findBarController_.get());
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
    // Loading runs the event loop while it waits for the page, so Prettify
    // (or another load) can come in before the body has reached it.
    const QPointer<TextEditViewController> self(this);
    ++loadSerial_;
    ++loadDepth_;
    loadBody(body);
    if (!self)
        return;
    if (--loadDepth_ == 0 && std::exchange(formatWhenLoaded_, false))
        formatDocument(nullptr);
}

void TextEditViewController::loadBody(const RequestBody& body)
{
    const bool isText = body.kind() == RequestBody::Kind::text;
    textFormat_ = isText ? body.textFormat() : RequestBody::TextFormat::raw;
    prettifyButton_->setVisible(textFormat_ != RequestBody::TextFormat::raw);
    formatPicker_->setCurrentIndex(static_cast<int>(textFormat_));
    const QPointer<TextEditViewController> self(this);
    loadEditorIfNeeded();
    // The window closed while the page loaded: nothing is shown any more.
    if (!self || DeferredDeletionHold::isWindowClosing(*this))
        return;
    setEditorText(isText ? body.textValue() : QString(), languageOf(textFormat_), false);
    if (!self)
        return;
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
        throw ComposerError(QStringLiteral("Unable to get text from editor"),
                            asSentence(errorDescription(std::current_exception())));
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
    if (loadDepth_ > 0) {
        formatWhenLoaded_ = true;
        return;
    }
    if (textFormat_ == RequestBody::TextFormat::raw)
        return;
    const QPointer<TextEditViewController> self(this);
    const quint64 serial = loadSerial_;
    QString text;
    try {
        text = editorController_->getText();
    } catch (...) {
        if (!self)
            return;
        logTextEditError(QStringLiteral("Unable to get text from editor"), std::current_exception());
        systemBeep();
        return;
    }
    // A body loaded while the text was read replaces it: formatting the
    // older text would write over the newer body.
    if (!self || serial != loadSerial_ || textFormat_ == RequestBody::TextFormat::raw)
        return;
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

void TextEditViewController::performFindPanelAction(QObject* sender)
{
    findBarController_->performFindPanelAction(sender, this);
}

void TextEditViewController::centerSelectionInVisibleArea(QObject*)
{
    findBarController_->centerSelectionInVisibleArea();
}

bool TextEditViewController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector.isEmpty())
        return true;
    if (selector == QLatin1String("formatDocument:"))
        return textFormat_ != RequestBody::TextFormat::raw;
    if (const std::optional<bool> findable = findBarController_->validateFindMenuItem(item))
        return *findable;
    return true;
}

TextFormattingOptions TextEditViewController::formattingOptions()
{
    return {Keys::editorIndentStyle().get() == IndentStyle::tab, Keys::editorIndentWidth().get().intValue, 100};
}

} // namespace vardun

#include "moc_TextEditViewController.cpp"
