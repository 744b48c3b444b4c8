#include "inspectors/MessageTextInspector.h"

#include "core/handles/EngineError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "core/flows/Message.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "inspectors/AccessoryControls.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/MessageTabType.h"
#include "inspector_views/AccessorySeparators.h"
#include "inspector_views/ContentLimitHUD.h"
#include "inspector_views/MessageContentRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace vardun {

namespace {

constexpr int kToggleWidth = 25;

} // namespace

QString viewerLanguage(std::optional<ResourceType> type)
{
    if (!type)
        return {};
    switch (*type) {
    case ResourceType::css:
        return QStringLiteral("css");
    case ResourceType::html:
        return QStringLiteral("html");
    case ResourceType::javaScript:
        return QStringLiteral("javascript");
    case ResourceType::json:
        return QStringLiteral("json");
    case ResourceType::markdown:
        return QStringLiteral("markdown");
    case ResourceType::shellScript:
        return QStringLiteral("shell");
    case ResourceType::xml:
        return QStringLiteral("xml");
    default:
        return {};
    }
}

bool offersPrettyPrinting(std::optional<ResourceType> type)
{
    return type
           && (*type == ResourceType::css || *type == ResourceType::html || *type == ResourceType::javaScript
               || *type == ResourceType::json || *type == ResourceType::xml);
}

// ---- Accessory ---------------------------------------------------------------

MessageTextInspectorAccessory::MessageTextInspectorAccessory(QWidget* parent)
    : QWidget(parent)
    , prettyToggleButton_(
          makeAccessoryButton(QStringLiteral("PrettyToggle"), QStringLiteral("Pretty Print"), kToggleWidth, this))
    , editorOptionsButton_(
          makeAccessoryButton(QStringLiteral("EditorOptions"), QStringLiteral("Adjust Editor Options"), 25, this))
    , shouldPrettyPrint_(InspectorKeys::inspectorPrettyPrint().get())
    , editorOptions_(InspectorKeys::inspectorWrapLines(), InspectorKeys::inspectorShowIndentGuides(),
                     InspectorKeys::inspectorShowInvisibles())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    prettyToggleButton_->setCheckable(true);
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
    row->addWidget(prettyToggleButton_);
    row->addSpacing(2);
    row->addWidget(editorOptionsButton_);
    row->addSpacing(6);
    auto* separator = new MessageInspectorAccessorySeparator(this);
    separator->setFixedSize(1, 14);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    connect(prettyToggleButton_, &QToolButton::clicked, this,
            [this] { prettyToggleButtonClicked(prettyToggleButton_); });
    connect(editorOptionsButton_, &QToolButton::clicked, this,
            [this] { editorOptionsButtonClicked(editorOptionsButton_); });
}

void MessageTextInspectorAccessory::offerPrettyPrinting(std::optional<ResourceType> type)
{
    if (type && delegate_ && offersPrettyPrinting(type)) {
        prettyToggleButton_->setMinimumWidth(kToggleWidth);
        prettyToggleButton_->setMaximumWidth(prettyToggleButton_->icon().isNull() ? QWIDGETSIZE_MAX : kToggleWidth);
        prettyToggleButton_->setVisible(true);
        shouldPrettyPrint_ = InspectorKeys::inspectorPrettyPrint().get();
    } else {
        prettyToggleButton_->setFixedWidth(0);
        prettyToggleButton_->setVisible(false);
        shouldPrettyPrint_ = false;
    }
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
}

void MessageTextInspectorAccessory::turnPrettyPrintingOff()
{
    shouldPrettyPrint_ = false;
    prettyToggleButton_->setChecked(false);
}

void MessageTextInspectorAccessory::prettyToggleButtonClicked(QObject*)
{
    if (!delegate_)
        return;
    shouldPrettyPrint_ = !shouldPrettyPrint_;
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
    delegate_->prettyPrintingToggled();
}

void MessageTextInspectorAccessory::prettyPrintingApplied(const std::exception_ptr& error)
{
    if (!error) {
        InspectorKeys::inspectorPrettyPrint().set(shouldPrettyPrint_);
        return;
    }
    lastErrorMessage_ = errorDescription(error);
    if (errorPopover_)
        errorPopover_->close();
    // A child of the toggle, so it goes with the accessory; it deletes
    // itself when closed.
    errorPopover_ = makeActionErrorPopover(lastErrorMessage_, prettyToggleButton_);
    errorPopover_->showRelativeTo(*prettyToggleButton_);
}

QMenu* MessageTextInspectorAccessory::makeEditorOptionsMenu(QWidget* parent)
{
    return editorOptions_.makeMenu(parent, this, [this](QObject* item) { editorOptionsMenuItemClicked(item); });
}

void MessageTextInspectorAccessory::editorOptionsButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button)
        return;
    EditorOptionsMenuItems::popUp(makeEditorOptionsMenu(button), *button);
}

void MessageTextInspectorAccessory::editorOptionsMenuItemClicked(QObject* sender)
{
    editorOptions_.toggle(sender);
}

// ---- Inspector -----------------------------------------------------------------

std::unique_ptr<MessageTextInspector> MessageTextInspector::make(const MessageInspectionContext& context,
                                                                 AlertPresenter& alerts)
{
    return std::make_unique<MessageTextInspector>(context, alerts);
}

MessageTextInspector::MessageTextInspector(const MessageInspectionContext& context, AlertPresenter& alerts,
                                           QWidget* parent)
    : TextInspector(
        {{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::inspectorWrapLines()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides, &InspectorKeys::inspectorShowIndentGuides()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles, &InspectorKeys::inspectorShowInvisibles()}},
        alerts, parent)
    , context_(context)
    , accessory_(new MessageTextInspectorAccessory)
    , issueLabel_(new QLabel(this))
    , contentLimitHUDState_(new ContentLimitHUDState(this))
    , contentLimitHUD_(nullptr)
    , hideNotice_(new QTimer(this))
{
    accessory_->setDelegate(this);
    issueLabel_->setWordWrap(true);
    issueLabel_->setTextFormat(Qt::PlainText);
    issueLabel_->setContentsMargins(8, 4, 8, 4);
    issueLabel_->setForegroundRole(QPalette::PlaceholderText);
    issueLabel_->hide();

    contentLimitHUD_ = new ContentLimitHUD(contentLimitHUDState_, contentLimitMessage(Body::stringSoftLimitBytes()),
                                           this);
    hideNotice_->setSingleShot(true);
    hideNotice_->setInterval(noticeMilliseconds);
    connect(hideNotice_, &QTimer::timeout, this, [this] { contentLimitHUDState_->setVisible(false); });
}

MessageTextInspector::~MessageTextInspector()
{
    delete accessory_;
}

std::optional<ResourceType> MessageTextInspector::resourceType() const
{
    if (!message_)
        return std::nullopt;
    return looksLikeJSON(*message_) ? std::optional<ResourceType>(ResourceType::json) : message_->textResourceType();
}

MessageTextInspector::BuildResult MessageTextInspector::buildText(const Body& body, std::optional<ResourceType> type,
                                                                  bool prettyPrint,
                                                                  const TextFormattingOptions& options, bool rethrow)
{
    BuildResult result;
    if (prettyPrint && type) {
        try {
            if (auto formatted = body.formattedWebStringResult(*type, options)) {
                result.text = BuiltText {formatted->webString.toQString(), formatted->isTrimmed};
                return result;
            }
        } catch (...) {
            result.formattingError = std::current_exception();
            if (rethrow)
                return result;
        }
    }
    if (auto plain = body.webStringResult())
        result.text = BuiltText {plain->webString.toQString(), plain->isTrimmed};
    return result;
}

void MessageTextInspector::startBuild(BuildPurpose purpose)
{
    BuildTasks tasks {purpose == BuildPurpose::show, purpose == BuildPurpose::toggle};
    tasks.showsMessage = tasks.showsMessage || (build_.isRunning() && buildTasks_.showsMessage);
    cancelBuild();
    if (!message_) {
        finishBuild(tasks, {});
        return;
    }
    const std::optional<ResourceType> type = resourceType();
    const bool prettyPrint = accessory_->shouldPrettyPrint();
    const TextFormattingOptions options = viewerTextFormattingOptions();
    // A toggle alone keeps the text shown when formatting fails; a new
    // message needs one.
    const bool rethrow = tasks.answersToggle && !tasks.showsMessage;
    const Body& body = message_->body();
    if (body.length() <= backgroundBuildBytes) {
        finishBuild(tasks, buildText(body, type, prettyPrint, options, rethrow));
        return;
    }
    buildTasks_ = tasks;
    // The worker reads only the body (the engine allows any thread); the
    // message keeps it alive.
    build_.start([message = message_, body = &body, type, prettyPrint, options,
                  rethrow] { return buildText(*body, type, prettyPrint, options, rethrow); },
                 [this, tasks](BuildResult result) { finishBuild(tasks, std::move(result)); });
}

void MessageTextInspector::cancelBuild()
{
    if (!build_.isRunning())
        return;
    build_.cancel();
    // The user's choice stands even when its text never shows.
    if (buildTasks_.answersToggle && accessory_)
        accessory_->prettyPrintingApplied(nullptr);
}

void MessageTextInspector::finishBuild(BuildTasks tasks, BuildResult result)
{
    if (result.formattingError)
        accessory_->turnPrettyPrintingOff();
    if (tasks.showsMessage)
        showBuiltMessage(result.text);
    else if (result.text)
        showText(*result.text);
    if (tasks.answersToggle)
        accessory_->prettyPrintingApplied(result.formattingError);
}

QStringList MessageTextInspector::issues(const Message& message, bool hasText)
{
    QStringList lines = bodyDecodingNotes(message, true);
    if (!hasText && !message.body().isEmpty())
        lines << QStringLiteral("The body is not text.");
    return lines;
}

void MessageTextInspector::showText(const BuiltText& built)
{
    language_ = viewerLanguage(resourceType());
    shownText_ = built.text;
    hasText_ = true;
    // The notice comes once the text is in the page: setting a cut text
    // takes seconds, which its three seconds would otherwise spend over an
    // empty view. The wait runs the event loop, where the tab may close or
    // a newer text be shown. A text left to a wait in progress is in the
    // page once that ends (didSetTextAfterWait()).
    if (isWaitingForPage()) {
        setText(built.text, language_);
        trimmedTextWaits_ = built.isTrimmed;
        return;
    }
    const QPointer<MessageTextInspector> self(this);
    const quint64 updates = noticeUpdates_;
    setText(built.text, language_);
    if (self && updates == noticeUpdates_)
        updateNotice(built.isTrimmed);
}

void MessageTextInspector::didSetTextAfterWait()
{
    updateNotice(trimmedTextWaits_);
}

void MessageTextInspector::inspect(const std::shared_ptr<Message>& message)
{
    // Before the toggle reads the setting again: a toggle still building stores it.
    cancelBuild();
    message_ = message;
    accessory_->offerPrettyPrinting(resourceType());
    if (!isOnScreen()) {
        // Formatted and set when the tab is shown.
        textPending_ = true;
        return;
    }
    showMessage();
}

void MessageTextInspector::showMessage()
{
    textPending_ = false;
    startBuild(BuildPurpose::show);
}

void MessageTextInspector::showBuiltMessage(const std::optional<BuiltText>& built)
{
    const QStringList lines = message_ ? issues(*message_, built.has_value()) : QStringList();
    issueLabel_->setText(lines.join(u'\n'));
    issueLabel_->setVisible(!lines.isEmpty());
    layoutSubviews();
    if (built) {
        showText(*built);
        return;
    }
    language_.clear();
    shownText_.clear();
    hasText_ = false;
    updateNotice(false);
    resetContent();
}

void MessageTextInspector::showEvent(QShowEvent* event)
{
    TextInspector::showEvent(event);
    if (!textPending_)
        return;
    QPointer<MessageTextInspector> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->textPending_ && self->isOnScreen())
                self->showMessage();
        },
        Qt::QueuedConnection);
}

void MessageTextInspector::prettyPrintingToggled()
{
    startBuild(BuildPurpose::toggle);
}

void MessageTextInspector::reloadContent()
{
    if (!message_)
        return;
    startBuild(BuildPurpose::reload);
}

void MessageTextInspector::reset()
{
    cancelBuild();
    message_.reset();
    textPending_ = false;
    updateNotice(false);
    // The next message is searched again, even for the same query.
    clear(true);
}

void MessageTextInspector::clearContent()
{
    cancelBuild();
    language_.clear();
    shownText_.clear();
    hasText_ = false;
    textPending_ = false;
    issueLabel_->clear();
    issueLabel_->hide();
    layoutSubviews();
    updateNotice(false);
    // Not clear(): after reset() the editor counts as clean and would keep its text.
    resetContent();
}

void MessageTextInspector::updateNotice(bool trimmed)
{
    ++noticeUpdates_;
    trimmedTextWaits_ = false;
    hideNotice_->stop();
    const std::optional<qint64> limit = message_ ? contentLimitInForce(*message_, trimmed) : std::nullopt;
    if (!limit) {
        contentLimitHUDState_->setVisible(false);
        return;
    }
    contentLimitHUD_->setMessage(contentLimitMessage(*limit));
    placeNotice();
    contentLimitHUDState_->setVisible(true);
    hideNotice_->start();
}

int MessageTextInspector::editorTopInset() const
{
    return issueLabel_->isHidden() ? 0 : issueLabel_->heightForWidth(width());
}

void MessageTextInspector::layoutSubviews()
{
    if (!issueLabel_->isHidden())
        issueLabel_->setGeometry(0, 0, width(), editorTopInset());
    TextInspector::layoutSubviews();
    placeNotice();
}

void MessageTextInspector::placeNotice()
{
    if (!contentLimitHUD_)
        return;
    contentLimitHUD_->adjustSize();
    const QSize size = contentLimitHUD_->sizeHint();
    contentLimitHUD_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                                  size.height());
    contentLimitHUD_->raise();
}

void MessageTextInspector::resizeEvent(QResizeEvent* event)
{
    TextInspector::resizeEvent(event);
    placeNotice();
}

} // namespace vardun

#include "moc_MessageTextInspector.cpp"
