#include "inspectors/streaming/SSEDetailController.h"

#include "core/ErrorDescription.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/search/FindBarSearchField.h"
#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"
#include "inspectors/views/InspectorBackdrops.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace vardun {

// ---- Accessory -------------------------------------------------------------------

SSETextInspectorAccessory::SSETextInspectorAccessory(QWidget* parent)
    : QWidget(parent),
      prettyToggleButton_(
          makeAccessoryButton(QStringLiteral("PrettyToggle"), QStringLiteral("Pretty Print"), toggleWidth, this)),
      editorOptionsButton_(makeAccessoryButton(QStringLiteral("EditorOptions"),
                                               QStringLiteral("Adjust Editor Options"), 25, this)),
      shouldPrettyPrint_(InspectorKeys::ssePrettyPrint().get()),
      editorOptions_(InspectorKeys::sseWrapLines(), InspectorKeys::sseShowIndentGuides(),
                     InspectorKeys::sseShowInvisibles())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    prettyToggleButton_->setCheckable(true);
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
    prettyToggleButton_->setFixedHeight(28);
    editorOptionsButton_->setFixedHeight(28);
    row->addWidget(prettyToggleButton_, 0, Qt::AlignVCenter);
    row->addWidget(editorOptionsButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(prettyToggleButton_, &QToolButton::clicked, this,
            [this] { prettyToggleButtonClicked(prettyToggleButton_); });
    connect(editorOptionsButton_, &QToolButton::clicked, this,
            [this] { editorOptionsButtonClicked(editorOptionsButton_); });
}

void SSETextInspectorAccessory::turnPrettyPrintingOff()
{
    shouldPrettyPrint_ = false;
    prettyToggleButton_->setChecked(false);
}

void SSETextInspectorAccessory::configure(const ServerSentEvent& event)
{
    if (event.dataFormat()) {
        prettyToggleButton_->setVisible(true);
        prettyToggleButton_->setMinimumWidth(toggleWidth);
        prettyToggleButton_->setMaximumWidth(prettyToggleButton_->icon().isNull() ? QWIDGETSIZE_MAX : toggleWidth);
        shouldPrettyPrint_ = InspectorKeys::ssePrettyPrint().get();
    } else {
        // A sliver stays, so the options button keeps its place by the edge.
        prettyToggleButton_->setFixedWidth(hiddenToggleWidth);
        prettyToggleButton_->setVisible(false);
        shouldPrettyPrint_ = false;
    }
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
}

void SSETextInspectorAccessory::prettyToggleButtonClicked(QObject*)
{
    if (!delegate_)
        return;
    shouldPrettyPrint_ = !shouldPrettyPrint_;
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
    try {
        delegate_->accessoryDidChangePrettyPrint();
    } catch (...) {
        if (errorPopover_)
            errorPopover_->close();
        // A child of the toggle, so it goes with the accessory; it deletes
        // itself when closed.
        errorPopover_ = makeActionErrorPopover(errorDescription(std::current_exception()), prettyToggleButton_);
        errorPopover_->showRelativeTo(*prettyToggleButton_);
        return;
    }
    InspectorKeys::ssePrettyPrint().set(shouldPrettyPrint_);
}

QMenu* SSETextInspectorAccessory::makeEditorOptionsMenu(QWidget* parent)
{
    return editorOptions_.makeMenu(parent, this, [this](QObject* item) { editorOptionsMenuItemClicked(item); });
}

void SSETextInspectorAccessory::editorOptionsButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button)
        return;
    EditorOptionsMenuItems::popUp(makeEditorOptionsMenu(button), *button);
}

void SSETextInspectorAccessory::editorOptionsMenuItemClicked(QObject* sender) { editorOptions_.toggle(sender); }

// ---- Text inspector ------------------------------------------------------------------

SSETextInspector::SSETextInspector(QWidget* parent)
    : TextInspector({{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::sseWrapLines()},
                     {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides,
                      &InspectorKeys::sseShowIndentGuides()},
                     {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles,
                      &InspectorKeys::sseShowInvisibles()}},
                    parent),
      accessory_(new SSETextInspectorAccessory)
{
    accessory_->setDelegate(this);
    findBarController()->searchField()->setRecentsAutosaveName(QStringLiteral("SSETextInspectorRecentSearches"));
}

SSETextInspector::~SSETextInspector()
{
    // The detail's bar may hold it; it goes with this inspector all the same.
    delete accessory_;
}

EditorOptions SSETextInspector::extraEditorOptions() const
{
    return {{RemoteEditorOptionKey::lineNumbersExtraChars, 1}};
}

QString SSETextInspector::languageOf(const ServerSentEvent& event)
{
    const auto format = event.dataFormat();
    if (!format)
        return {};
    return *format == ServerSentEventDataFormat::json ? QStringLiteral("json") : QStringLiteral("xml");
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
    if (const std::optional<QString> text = formattedEventData(false))
        show(*text);
    else {
        shownText_.reset();
        resetContent();
    }
}

std::optional<QString> SSETextInspector::formattedEventData(bool propagatingErrors)
{
    if (!event_)
        return std::nullopt;
    if (accessory_->shouldPrettyPrint() && event_->dataFormat()) {
        try {
            return event_->formattedDataContent(editorFormatWatcher().textFormattingOptions());
        } catch (...) {
            accessory_->turnPrettyPrintingOff();
            if (propagatingErrors)
                throw;
        }
    }
    return event_->data();
}

void SSETextInspector::show(const QString& text)
{
    shownText_ = std::make_pair(text, languageOf(*event_));
    setText(text, shownText_->second);
}

void SSETextInspector::reloadContent()
{
    if (!event_ || !accessory_->shouldPrettyPrint())
        return;
    if (const std::optional<QString> text = formattedEventData(false))
        show(*text);
}

void SSETextInspector::accessoryDidChangePrettyPrint()
{
    if (!event_)
        return;
    const std::optional<QString> text = formattedEventData(true);
    if (!text)
        return;
    findBarController()->forgetSearch();
    show(*text);
}

// ---- Action bar ------------------------------------------------------------------------

SSEActionBar::SSEActionBar(QWidget* parent)
    : BottomActionBar(parent),
      accessoryViewContainer_(new QWidget(this)),
      collapseButton_(makeAccessoryButton(QStringLiteral("ActionBarToggleLeft"), QStringLiteral("Toggle List View"),
                                          26, this))
{
    accessoryViewContainer_->setAttribute(Qt::WA_NoSystemBackground);
    collapseButton_->setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 0);
    row->setSpacing(4);
    row->addWidget(accessoryViewContainer_, 1);
    row->addWidget(collapseButton_, 0, Qt::AlignVCenter);
}

// ---- Detail ---------------------------------------------------------------------------

SSEDetailController::SSEDetailController(SSEDetailControllerDelegate* delegate, QWidget* parent)
    : QWidget(parent),
      noSelectionPlaceholder_(new WebSocketNoSelectionPlaceholder),
      textInspector_(new SSETextInspector),
      tabView_(new QStackedWidget(this)),
      actionBar_(new SSEActionBar(this)),
      delegate_(delegate)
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
