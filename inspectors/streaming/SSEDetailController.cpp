#include "inspectors/streaming/SSEDetailController.h"

#include "inspectors/InspectorKeys.h"
#include "find/FindBarSearchField.h"
#include "inspectors/streaming/StreamDetailActionBar.h"
#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"
#include "inspector_views/InspectorBackdrops.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vardun {

// ---- Accessory -------------------------------------------------------------------

SSETextInspectorAccessory::SSETextInspectorAccessory(QWidget* parent)
    : StreamTextInspectorAccessory(InspectorKeys::ssePrettyPrint(), InspectorKeys::sseWrapLines(),
                                   InspectorKeys::sseShowIndentGuides(), InspectorKeys::sseShowInvisibles(), parent)
{
}

// ---- Text inspector ------------------------------------------------------------------

SSETextInspector::SSETextInspector(AlertPresenter& alerts, QWidget* parent)
    : StreamTextInspector(
        {{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::sseWrapLines()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides, &InspectorKeys::sseShowIndentGuides()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles, &InspectorKeys::sseShowInvisibles()}},
        alerts, parent)
    , accessory_(new SSETextInspectorAccessory)
{
    accessory_->setDelegate(this);
    findBarController()->searchField()->setRecentsAutosaveName(QStringLiteral("SSETextInspectorRecentSearches"));
}

SSETextInspector::~SSETextInspector()
{
    // The detail's bar may hold it; it goes with this inspector all the same.
    delete accessory_;
}

QString SSETextInspector::languageOf(const ServerSentEvent& event)
{
    using Language = StreamTextInspectorAccessory::Language;
    const auto format = event.dataFormat();
    if (!format)
        return StreamTextInspectorAccessory::languageName(Language::plain);
    return StreamTextInspectorAccessory::languageName(*format == ServerSentEventDataFormat::json ? Language::json
                                                                                                 : Language::xml);
}

void SSETextInspector::setEvent(SSEEventHandle event)
{
    if (event == event_)
        return;
    event_ = std::move(event);
    if (!event_) {
        shownText_.reset();
        clear(false);
        return;
    }
    findBarController()->forgetSearch();
    accessory_->configure(*event_);
    showItem();
}

std::optional<QString> SSETextInspector::formattedEventData(bool propagatingErrors)
{
    if (!event_)
        return std::nullopt;
    return accessory_->formattedText(
        event_->dataFormat().has_value(),
        [this] { return event_->formattedDataContent(editorFormatWatcher().textFormattingOptions()); },
        [this] { return std::optional<QString>(event_->data()); }, propagatingErrors);
}

void SSETextInspector::showItemText(const QString& text)
{
    shownText_ = std::make_pair(text, languageOf(*event_));
    setText(text, shownText_->second);
}

// ---- Action bar ------------------------------------------------------------------------

SSEActionBar::SSEActionBar(QWidget* parent)
    : BottomActionBar(parent)
    , accessoryViewContainer_(new QWidget(this))
    , collapseButton_(makeStreamCollapseButton(this))
{
    accessoryViewContainer_->setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 0);
    row->setSpacing(4);
    row->addWidget(accessoryViewContainer_, 1);
    row->addWidget(collapseButton_, 0, Qt::AlignVCenter);
}

// ---- Detail ---------------------------------------------------------------------------

SSEDetailController::SSEDetailController(SSEDetailControllerDelegate* delegate, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , noSelectionPlaceholder_(new WebSocketNoSelectionPlaceholder)
    , textInspector_(new SSETextInspector(alerts))
    , tabView_(new QStackedWidget(this))
    , actionBar_(new SSEActionBar(this))
    , delegate_(delegate)
{
    resize(480, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabView_, 1);
    actionBar_->setFixedHeight(actionBarHeight);
    column->addWidget(actionBar_);
    tabView_->addWidget(noSelectionPlaceholder_);
    tabView_->addWidget(textInspector_);
    tabView_->setCurrentIndex(0);
    auto* accessoryLayout = new QHBoxLayout(actionBar_->accessoryViewContainer());
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    connect(actionBar_->collapseButton(), &QToolButton::clicked, this,
            [this] { collapseButtonClicked(actionBar_->collapseButton()); });
}

void SSEDetailController::showEvent(const SSEEventHandle& event)
{
    QWidget* container = actionBar_->accessoryViewContainer();
    SSETextInspectorAccessory* accessory = textInspector_->accessory();
    if (event) {
        tabView_->setCurrentIndex(1);
        textInspector_->setEvent(event);
        if (accessory->parentWidget() != container) {
            container->layout()->addWidget(accessory);
        }
        accessory->show();
        return;
    }
    tabView_->setCurrentIndex(0);
    textInspector_->setEvent(nullptr);
    // The container gives the accessory back; the text inspector keeps owning it.
    if (accessory->parentWidget() == container) {
        container->layout()->removeWidget(accessory);
        accessory->hide();
        accessory->setParent(nullptr);
    }
}

void SSEDetailController::collapseButtonClicked(QObject*)
{
    if (delegate_)
        delegate_->detailControllerDidRequestToggleList(*this);
}

} // namespace vardun

#include "moc_SSEDetailController.cpp"
