#include "inspectors/TextInspector.h"

#include "foundation/alerts/ErrorDescription.h"
#include "platform/Logger.h"

#include <QApplication>
#include <QPointer>
#include <QShowEvent>

namespace vardun {

namespace {

const platform::Logger& logger()
{
    static const platform::Logger log("TextInspector");
    return log;
}

} // namespace

QString TextInspector::languageId(TextLanguage language)
{
    switch (language) {
    case TextLanguage::css:
        return QStringLiteral("css");
    case TextLanguage::html:
        return QStringLiteral("html");
    case TextLanguage::javascript:
        return QStringLiteral("javascript");
    case TextLanguage::json:
        return QStringLiteral("json");
    case TextLanguage::jsonString:
        return QStringLiteral("jsonString");
    case TextLanguage::markdown:
        return QStringLiteral("markdown");
    case TextLanguage::shell:
        return QStringLiteral("shell");
    case TextLanguage::xml:
        return QStringLiteral("xml");
    case TextLanguage::plainText:
        return QString();
    }
    return QString();
}

TextInspector::TextInspector(EditorFormatDefautlsWatcher::SeparatedOptionKeys keys, AlertPresenter& alerts,
                             QWidget* parent)
    : TextFindableInspector(parent)
    , EditorFinderClient(searchLimit)
    , editorController_(EditorConfiguration::defaultConfiguration(), alerts)
    , editorFormatWatcher_(std::make_unique<EditorFormatDefautlsWatcher>(std::move(keys)))
{
    setObjectName(QStringLiteral("TextInspector"));
    setFinderTargets(&editorController_, nullptr);
    findBarController()->setFinderClient(this);
    editorController_.setDelegate(this);
    // Placed here whatever makes it first, so it never lives as a hidden
    // window of its own (whose page would not start).
    connect(&editorController_, &EditorController::viewMade, this, [this](EditorView* editor) {
        editor->setParent(this);
        editor->show();
        layoutSubviews();
    });

    QPointer<TextInspector> weak(this);
    editorFormatSubscription_ = editorFormatWatcher_->changesPublisher().sink([weak](EditorFormatChangeKind kind) {
        if (weak)
            weak->applyEditorOptions(kind);
    });
    editorFormatWatcher_->startObserving();
}

TextInspector::~TextInspector()
{
    editorFormatSubscription_.cancel();
}

bool TextInspector::isOnScreen() const
{
    return window() && window()->isVisible() && isVisible();
}

EditorView* TextInspector::editorViewIfMade() const
{
    return editorController_.editorView();
}

void TextInspector::layoutSubviews()
{
    TextFindableInspector::layoutSubviews();
    if (EditorView* editor = editorViewIfMade()) {
        // The editor ends where the bar begins.
        const int top = std::min(height(), editorTopInset());
        const int bottom = std::max(top, std::min(height(), findBarGeometry().top()));
        editor->setGeometry(0, top, width(), bottom - top);
    }
}

bool TextInspector::loadEditorIfNeeded()
{
    if (editorController_.isRemoteEdtiorLoaded())
        return true;
    // Made on first use, so inspectors that never show text start no web engine.
    editorController_.view();
    try {
        editorController_.loadRemoteEditor();
        editorController_.updateOptions(extraEditorOptions());
    } catch (...) {
        logger().error(
            QStringLiteral("Unable to load remote editor: %1").arg(errorDescription(std::current_exception())));
        return false;
    }
    return true;
}

void TextInspector::setText(const QString& text, TextLanguage language)
{
    setText(text, languageId(language));
}

void TextInspector::setText(const QString& text, const QString& language)
{
    pendingText_ = std::pair(text, language);
    const quint64 generation = ++textGeneration_;
    // One wait for the page at a time: the load or the text call in
    // progress sets the newest text once it ends, so a burst of texts (a
    // held key walking a list) stacks no waits and the last one wins. A
    // view off screen loads no page (the web view would not start), it
    // waits.
    if (isWaitingForPage_)
        return;
    if (!editorController_.isRemoteEdtiorLoaded() && !isOnScreen())
        return;
    // Loading and setting wait in loops of their own, where the tab can be
    // closed: nothing of it is touched after it is gone.
    const QPointer<TextInspector> self(this);
    isWaitingForPage_ = true;
    if (!editorController_.isRemoteEdtiorLoaded()) {
        const bool loaded = loadEditorIfNeeded();
        if (!self)
            return;
        if (!loaded)
            pendingText_.reset();
    }
    quint64 sent = 0;
    bool failed = false;
    while (pendingText_ && editorController_.isRemoteEdtiorLoaded()) {
        const auto [newest, newestLanguage] = *std::exchange(pendingText_, std::nullopt);
        sent = textGeneration_;
        failed = false;
        try {
            editorController_.setText(newest, newestLanguage, editorOptions(editorFormatWatcher_->editorOptions()),
                                      false);
        } catch (...) {
            logger().error(
                QStringLiteral("Unable to set text in editor: %1").arg(errorDescription(std::current_exception())));
            failed = true;
        }
        if (!self)
            return;
    }
    isWaitingForPage_ = false;
    // A clear or reset after the last text went out leaves the bar to them.
    if (sent != textGeneration_)
        return;
    if (sent != generation) {
        didSetTextAfterWait();
        if (!self)
            return;
    }
    if (failed)
        return;
    TextFindBarController* bar = findBarController();
    if (!bar->view()->isHidden() && bar->isBeingSearched) {
        if (isOnScreen())
            bar->showFindBar(false);
        else
            bar->hideFindBar();
    }
}

void TextInspector::clear(bool keepContents)
{
    TextFindBarController* bar = findBarController();
    bar->forgetSearch();
    // Whatever waits to be set is superseded by the clear.
    ++textGeneration_;
    pendingText_.reset();
    editorController_.clear(keepContents);
    needsUpdateEditorOptions_ = false;
    needsReformatting_ = false;
}

void TextInspector::resetContent()
{
    TextFindBarController* bar = findBarController();
    bar->forgetSearch();
    bar->updateStatusText();
    bar->updateHintVisibility();
    ++textGeneration_;
    pendingText_.reset();
    // The text call waiting for the page empties it once it ends.
    if (isWaitingForPage_ && editorController_.isRemoteEdtiorLoaded()) {
        pendingText_ = std::pair(QString(), QString());
        return;
    }
    if (!editorController_.isRemoteEdtiorLoaded())
        return;
    try {
        editorController_.setText(QString(), QString(), editorOptions(editorFormatWatcher_->editorOptions()), false);
    } catch (...) {
    }
}

void TextInspector::applyEditorOptions(EditorFormatChangeKind kind)
{
    if (!hasContent())
        return;
    if (!isOnScreen()) {
        if (kind == EditorFormatChangeKind::prettyPrint)
            needsReformatting_ = true;
        else
            needsUpdateEditorOptions_ = true;
        return;
    }
    if (kind == EditorFormatChangeKind::prettyPrint) {
        reloadContent();
        return;
    }
    try {
        editorController_.updateOptions(editorOptions(editorFormatWatcher_->editorOptions()));
    } catch (...) {
    }
}

void TextInspector::showEvent(QShowEvent* event)
{
    TextFindableInspector::showEvent(event);
    if (event->spontaneous())
        return;
    // Not from inside the event: the calls wait for the page.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (pendingText_ && !isWaitingForPage_ && !editorController_.isRemoteEdtiorLoaded() && isOnScreen()) {
                const auto [text, language] = *pendingText_;
                setText(text, language);
            }
            if (needsUpdateEditorOptions_) {
                needsUpdateEditorOptions_ = false;
                applyEditorOptions(EditorFormatChangeKind::editor);
            }
            if (needsReformatting_) {
                needsReformatting_ = false;
                if (hasContent() && isOnScreen())
                    reloadContent();
            }
        },
        Qt::QueuedConnection);
}

void TextInspector::useSearchText(const QString& text)
{
    findBarController()->searchField()->setText(text);
    findBarController()->showFindBar(false);
}

void TextInspector::findBarWillBeHidden()
{
    EditorView* editor = editorViewIfMade();
    if (!editor || QApplication::focusWidget() || !isOnScreen())
        return;
    editor->setFocus();
}

void TextInspector::editorRequiresCancelSearch()
{
    findBarController()->hideFindBar();
}

void TextInspector::editorRequiresSetSearchString(const QString& text)
{
    if (text.isEmpty())
        return;
    findBarController()->searchField()->setText(text);
    findBarController()->showFindBar(false);
}

} // namespace vardun

#include "moc_TextInspector.cpp"
