#include "inspectors/streaming/WebSocketMessageDetailController.h"

#include "foundation/widgets/Images.h"
#include "inspectors/InspectorKeys.h"
#include "hex_view/HexKeys.h"
#include "hex_view/HexView.h"
#include "find/TextFindBarController.h"
#include "inspectors/streaming/StreamDetailActionBar.h"
#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"
#include "inspector_views/AccessorySeparators.h"
#include "ui_common/TrackingButtons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vardun {

QString rawValue(WebSocketMessageInspectorIdentifier identifier)
{
    switch (identifier) {
    case WebSocketMessageInspectorIdentifier::noSelection:
        return QStringLiteral("noSelection");
    case WebSocketMessageInspectorIdentifier::text:
        return QStringLiteral("text");
    case WebSocketMessageInspectorIdentifier::hex:
        return QStringLiteral("hex");
    }
    return {};
}

namespace {

QIcon imageOrNone(const QString& name)
{
    const auto image = namedImage(name, {});
    return image ? image->icon : QIcon();
}

} // namespace

// ---- The text view's accessory -----------------------------------------------------

WebSocketTextInspectorAccessory::WebSocketTextInspectorAccessory(QWidget* parent)
    : StreamTextInspectorAccessory(InspectorKeys::webSocketPrettyPrint(), InspectorKeys::webSocketWrapLines(),
                                   InspectorKeys::webSocketShowIndentGuides(), InspectorKeys::webSocketShowInvisibles(),
                                   parent)
{
}

// ---- The text view -------------------------------------------------------------------

WebSocketTextInspector::WebSocketTextInspector(AlertPresenter& alerts, QWidget* parent)
    : StreamTextInspector(
        {{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::webSocketWrapLines()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides, &InspectorKeys::webSocketShowIndentGuides()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles, &InspectorKeys::webSocketShowInvisibles()}},
        alerts, parent)
    , accessory_(new WebSocketTextInspectorAccessory)
{
    accessory_->setDelegate(this);
    findBarController()->searchField()->setRecentsAutosaveName(QStringLiteral("WebSocketTextInspectorRecentSearches"));
}

WebSocketTextInspector::~WebSocketTextInspector()
{
    // The action bar may hold the accessory; it goes with this view.
    delete accessory_;
}

QString WebSocketTextInspector::language(const WebSocketMessage& message)
{
    using Language = StreamTextInspectorAccessory::Language;
    const auto format = message.textFormat();
    if (!format)
        return StreamTextInspectorAccessory::languageName(Language::plain);
    return StreamTextInspectorAccessory::languageName(*format == WebSocketMessageTextFormat::json ? Language::json
                                                                                                  : Language::xml);
}

void WebSocketTextInspector::inspect(const std::shared_ptr<const WebSocketMessage>& message)
{
    message_ = message;
    if (!message_ || message_->type() != WebSocketMessageType::text)
        return;
    accessory_->configure(*message_);
    // The editor page loads with the first text shown on screen.
    showItem();
}

std::optional<QString> WebSocketTextInspector::formattedMessageText(bool propagatingErrors)
{
    if (!message_)
        return std::nullopt;
    return accessory_->formattedText(
        message_->textFormat().has_value(),
        [this] { return message_->formattedTextContent(editorFormatWatcher().textFormattingOptions()); },
        [this] { return message_->textContent(); }, propagatingErrors);
}

void WebSocketTextInspector::showItemText(const QString& text)
{
    shownText_ = text;
    shownLanguage_ = language(*message_);
    setText(text, shownLanguage_);
}

// ---- The hex view ----------------------------------------------------------------------

std::shared_ptr<HexViewConfiguration> WebSocketHexInspector::makeHexViewConfiguration()
{
    auto configuration = std::make_shared<HexViewConfiguration>();
    configuration->lineNumberFormatKey = &HexKeys::hexLineNumberFormat();
    configuration->lineNumberMinimumDigitCount = 2;
    configuration->lineNumberGutterBackgroundColor = HexViewColor::named(
        QStringLiteral("WebSocketHexViewLineCountingBackground"));
    configuration->lineNumberGutterBorderColor = HexViewColor::named(QStringLiteral("HexViewLineCountingBorder"));
    configuration->dividerMinimumWidth = 2;
    configuration->dividerBackgroundColor = HexViewColor::named(QStringLiteral("InspectorPanesDivider"));
    configuration->horizontalContainerInset = 8;
    return configuration;
}

void WebSocketHexInspector::inspect(const std::shared_ptr<const WebSocketMessage>& message)
{
    loadViewIfNeeded();
    message_ = message;
    hexView()->setData(message_ ? HexMemorySlice::wrapping(message_->data()) : HexMemorySlice::holding({}));
}

void WebSocketHexInspector::clearData()
{
    if (!isViewLoaded())
        return;
    hexView()->setData(HexMemorySlice::holding({}));
    message_.reset();
}

// ---- The action bar ------------------------------------------------------------------------

WebSocketActionBar::WebSocketActionBar(QWidget* parent)
    : BottomActionBar(parent)
    , accessoryViewContainer_(new QWidget(this))
    , hexButton_(new ToggleButton(imageOrNone(QStringLiteral("HexToggleOff")),
                                  imageOrNone(QStringLiteral("HexToggleOn")), nullptr, QByteArray(), this))
    , collapseButton_(makeStreamCollapseButton(this))
    , controlSeparator_(new ActionBarAccessorySeparator(this))
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 0);
    row->setSpacing(0);
    accessoryViewContainer_->setAttribute(Qt::WA_NoSystemBackground);
    row->addWidget(accessoryViewContainer_, 1);
    row->addSpacing(4);
    hexButton_->setToolTip(QStringLiteral("View as hex"));
    if (hexButton_->image().isNull())
        hexButton_->setText(QStringLiteral("Hex"));
    hexButton_->setCheckable(true);
    hexButton_->setFixedSize(28, 28);
    hexButton_->setAlternateContentTintColor(palette().color(QPalette::Highlight));
    hexButton_->hide();
    row->addWidget(hexButton_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    controlSeparator_->setFixedSize(1, 14);
    controlSeparator_->hide();
    row->addWidget(controlSeparator_, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    row->addWidget(collapseButton_, 0, Qt::AlignVCenter);
}

// ---- The detail ------------------------------------------------------------------------------

WebSocketMessageDetailController::WebSocketMessageDetailController(WebSocketMessageDetailControllerDelegate* delegate,
                                                                   AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , noSelectionPlaceholder_(new WebSocketNoSelectionPlaceholder)
    , textInspector_(new WebSocketTextInspector(alerts))
    , hexInspector_(new WebSocketHexInspector)
    , tabView_(new QStackedWidget(this))
    , actionBar_(new WebSocketActionBar(this))
    , delegate_(delegate)
{
    resize(662, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabView_, 1);
    layout->addWidget(actionBar_);
    // In the order of the identifiers: the placeholder shows first.
    tabView_->addWidget(noSelectionPlaceholder_);
    tabView_->addWidget(textInspector_);
    tabView_->addWidget(hexInspector_);
    tabView_->setCurrentWidget(noSelectionPlaceholder_);
    connect(actionBar_->hexButton(), &QAbstractButton::clicked, this,
            [this] { hexButtonClicked(actionBar_->hexButton()); });
    connect(actionBar_->collapseButton(), &QToolButton::clicked, this,
            [this] { collapseButtonClicked(actionBar_->collapseButton()); });
}

WebSocketMessageDetailController::~WebSocketMessageDetailController()
{
    // The accessory belongs to its view, not to the bar that shows it.
    if (shownAccessory_)
        shownAccessory_->setParent(nullptr);
}

WebSocketMessageInspection* WebSocketMessageDetailController::inspection(
    WebSocketMessageInspectorIdentifier identifier) const
{
    switch (identifier) {
    case WebSocketMessageInspectorIdentifier::noSelection:
        return noSelectionPlaceholder_;
    case WebSocketMessageInspectorIdentifier::text:
        return textInspector_;
    case WebSocketMessageInspectorIdentifier::hex:
        return hexInspector_;
    }
    return noSelectionPlaceholder_;
}

WebSocketMessageInspection* WebSocketMessageDetailController::shownInspection() const
{
    return dynamic_cast<WebSocketMessageInspection*>(tabView_->currentWidget());
}

void WebSocketMessageDetailController::showMessage(const std::shared_ptr<const WebSocketMessage>& message)
{
    textInspector_->setMessage(nullptr);
    textInspector_->clear(message != nullptr);
    hexInspector_->clearData();

    const bool isText = message && message->type() == WebSocketMessageType::text;
    WebSocketMessageInspectorIdentifier chosen = WebSocketMessageInspectorIdentifier::noSelection;
    if (message)
        chosen = isText && textDisplayMode_ == WebSocketTextDisplayMode::text
                     ? WebSocketMessageInspectorIdentifier::text
                     : WebSocketMessageInspectorIdentifier::hex;
    WebSocketMessageInspection* view = inspection(chosen);
    tabView_->setCurrentWidget(view->view());

    // The container shows the chosen view's accessory alone.
    QWidget* container = actionBar_->accessoryViewContainer();
    if (shownAccessory_) {
        shownAccessory_->hide();
        shownAccessory_->setParent(nullptr);
        shownAccessory_ = nullptr;
    }
    delete container->layout();
    if (QWidget* accessory = view->accessoryViewController()) {
        auto* fill = new QHBoxLayout(container);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(accessory);
        accessory->show();
        shownAccessory_ = accessory;
    }
    actionBar_->hexButton()->setVisible(isText);
    actionBar_->controlSeparator()->setVisible(isText);
    if (message)
        view->inspect(message);
}

void WebSocketMessageDetailController::hexButtonClicked(QObject*)
{
    const WebSocketTextDisplayMode mode = actionBar_->hexButton()->isChecked() ? WebSocketTextDisplayMode::hex
                                                                               : WebSocketTextDisplayMode::text;
    if (mode == textDisplayMode_)
        return;
    textDisplayMode_ = mode;
    if (message_ && message_->type() == WebSocketMessageType::text)
        showMessage(message_);
}

void WebSocketMessageDetailController::collapseButtonClicked(QObject*)
{
    if (delegate_)
        delegate_->detailControllerDidRequestToggleList(*this);
}

} // namespace vardun

#include "moc_WebSocketMessageDetailController.cpp"
