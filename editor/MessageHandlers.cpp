#include "editor/MessageHandlers.h"

#include "editor/EditorView.h"
#include "foundation/widgets/SystemBeep.h"
#include "platform/ChildProcess.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <cstdio>

namespace vardun {

namespace {

std::function<void(const QUrl&)>& linkOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

} // namespace

bool isEditorNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> editorInteger(const QVariant& value)
{
    if (!isEditorNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

MessageHandlerCommon::MessageHandlerCommon(EditorView* editor_) : editor(editor_) {}

namespace MessageHandler {

void EditorStateChanged::handle(const QVariant& body)
{
    if (!editor || body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant state = body.toMap().value(QStringLiteral("state"));
    if (state.typeId() == QMetaType::QString && state.toString() == QLatin1String("Created"))
        editor->handleEditorCreated();
}

void CancelSearch::handle(const QVariant&)
{
    if (sink)
        sink();
}

void SetSearchString::handle(const QVariant& body)
{
    if (body.typeId() != QMetaType::QString || body.toString().isEmpty()) {
        systemBeep();
        return;
    }
    if (sink)
        sink(body.toString());
}

QString Logging::line(const QVariant& body)
{
    QString text;
    if (body.typeId() == QMetaType::QString)
        text = body.toString();
    else if (body.isNull())
        text = QStringLiteral("<null>");
    else if (body.canConvert<QString>() && body.typeId() != QMetaType::QVariantMap
             && body.typeId() != QMetaType::QVariantList)
        text = body.toString();
    else
        text = QString::fromUtf8(QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
           + QStringLiteral(" +0000 [Editor] ") + text;
}

void Logging::handle(const QVariant& body)
{
    const QByteArray out = line(body).toUtf8() + '\n';
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fflush(stdout);
}

void OnContentChanged::handle(const QVariant& body)
{
    if (!sink || body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = body.toMap();
    const QString type = map.value(QStringLiteral("changeType")).toString();
    EditorContentChange change;
    if (type == QLatin1String("model"))
        change.changeType = EditorContentChange::ChangeType::model;
    else if (type == QLatin1String("modelContent"))
        change.changeType = EditorContentChange::ChangeType::modelContent;
    else
        return;
    change.version = editorInteger(map.value(QStringLiteral("version")));
    const QVariant model = map.value(QStringLiteral("model"));
    if (model.typeId() == QMetaType::QString)
        change.modelID = model.toString();
    change.changes = map.value(QStringLiteral("changes")).toList();
    sink(change);
}

void OnError::handle(const QVariant& body)
{
    if (!editor || !editor->loadingState() || body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = body.toMap();
    const QVariant message = map.value(QStringLiteral("message"));
    const QVariant filename = map.value(QStringLiteral("filename"));
    const auto line = editorInteger(map.value(QStringLiteral("lineNumber")));
    const auto column = editorInteger(map.value(QStringLiteral("columnNumber")));
    if (message.typeId() != QMetaType::QString || filename.typeId() != QMetaType::QString || !line || !column)
        return;
    editor->failLoading(
        std::make_exception_ptr(RemoteEditorError(message.toString(), filename.toString(), *line, *column)));
}

bool OpenLink::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void OpenLink::setOpenerForTesting(std::function<void(const QUrl&)> opener)
{
    linkOpener() = std::move(opener);
}

void OpenLink::handle(const QVariant& body)
{
    if (body.typeId() != QMetaType::QString)
        return;
    const QUrl url(body.toString(), QUrl::StrictMode);
    if (!isOpenable(url))
        return;
    if (linkOpener())
        linkOpener()(url);
    else
        platform::openWithDesktop(url);
}

void PlaySystemBeep::handle(const QVariant&)
{
    if (editor && editor->isRemoteEditorCreated())
        systemBeep();
}

void ResizeContent::handle(const QVariant& body)
{
    if (!editor || body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = body.toMap();
    const QVariant width = map.value(QStringLiteral("width"));
    const QVariant height = map.value(QStringLiteral("height"));
    if (!isEditorNumber(width) || !isEditorNumber(height) || !editor->dummyScrollView())
        return;
    editor->dummyScrollView()->setDocumentSize(
        QSize(static_cast<int>(std::ceil(width.toDouble())), static_cast<int>(std::ceil(height.toDouble()))));
}

void ScrollContent::handle(const QVariant& body)
{
    if (!editor || body.typeId() != QMetaType::QVariantMap || !editor->dummyScrollView())
        return;
    const QVariantMap map = body.toMap();
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!isEditorNumber(map.value(QLatin1String(key))))
            return;
    }
    editor->dummyScrollView()->scrollPassively(QPoint(static_cast<int>(map.value(QStringLiteral("x")).toDouble()),
                                                      static_cast<int>(map.value(QStringLiteral("y")).toDouble())));
}

} // namespace MessageHandler

EditorScriptMessageRouter::EditorScriptMessageRouter(QObject* parent) : QObject(parent) {}

EditorScriptMessageRouter::~EditorScriptMessageRouter() = default;

MessageHandlerCommon* EditorScriptMessageRouter::add(std::unique_ptr<MessageHandlerCommon> handler)
{
    MessageHandlerCommon* added = handler.get();
    handlers_[handler->name()] = std::move(handler);
    return added;
}

MessageHandlerCommon* EditorScriptMessageRouter::handler(const QString& name) const
{
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second.get();
}

void EditorScriptMessageRouter::post(const QString& name, const QVariant& body)
{
    // Handled after the web channel's delivery returns: a handler may wait
    // for a page call, whose answer the channel's delivery would hold up.
    pending_.emplace_back(name, body);
    if (drainScheduled_)
        return;
    drainScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drainScheduled_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

void EditorScriptMessageRouter::setHeldForTesting(bool held)
{
    held_ = held;
    if (!held)
        flush();
}

void EditorScriptMessageRouter::flush()
{
    if (draining_ || held_)
        return;
    draining_ = true;
    // A handler may end the page and this router with it.
    const QPointer<EditorScriptMessageRouter> self(this);
    while (self && !pending_.empty()) {
        auto [name, body] = std::move(pending_.front());
        pending_.pop_front();
        dispatch(name, body);
    }
    if (self)
        draining_ = false;
}

void EditorScriptMessageRouter::dispatch(const QString& name, const QVariant& body)
{
    if (MessageHandlerCommon* target = handler(name))
        target->handle(body);
}

} // namespace vardun

#include "moc_MessageHandlers.cpp"
