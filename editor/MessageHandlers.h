#pragma once

// The named messages the editor page posts. The page calls
// `editorHost.post(name, body)` over the web channel; the router hands the
// body (converted from JavaScript: map, list, string, number, Boolean or
// null) to the handler registered under that name. A body without the
// documented form is ignored; nothing is reported back to the page.

#include "editor/EditorTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace vardun {

class EditorView;

class MessageHandlerCommon {
public:
    explicit MessageHandlerCommon(EditorView* editor);
    virtual ~MessageHandlerCommon() = default;

    virtual QString name() const = 0;
    virtual void handle(const QVariant& body) = 0;

protected:
    // Weak: a handler whose host has gone does nothing.
    QPointer<EditorView> editor;
};

namespace MessageHandler {

// "editorState" {"state": "Created"}: the host's created step.
class EditorStateChanged final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("editorState"); }
    void handle(const QVariant& body) override;
};

class CancelSearch final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("cancelSearch"); }
    void handle(const QVariant& body) override;
    std::function<void()> sink;
};

// A non-empty string goes to the sink; anything else beeps.
class SetSearchString final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("setSearchString"); }
    void handle(const QVariant& body) override;
    std::function<void(const QString&)> sink;
};

// One line on standard output: the UTC time, "[Editor]", the body.
class Logging final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("logging"); }
    void handle(const QVariant& body) override;
    static QString line(const QVariant& body);
};

class OnContentChanged final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("onContentChanged"); }
    void handle(const QVariant& body) override;
    std::function<void(const EditorContentChange&)> sink;
};

// Ends a load in progress with the page's RemoteEditorError.
class OnError final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("onError"); }
    void handle(const QVariant& body) override;
};

// Opens http, https and mailto links with the user's default application;
// any other scheme (file, javascript, custom handlers) is refused, since
// the text shown comes from captured traffic.
class OpenLink final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("openLink"); }
    void handle(const QVariant& body) override;
    static bool isOpenable(const QUrl& url);
    // Tests watch what would be opened; null restores the desktop's opener.
    static void setOpenerForTesting(std::function<void(const QUrl&)> opener);
};

class PlaySystemBeep final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("playBeep"); }
    void handle(const QVariant& body) override;
};

class ResizeContent final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("resizeContent"); }
    void handle(const QVariant& body) override;
};

class ScrollContent final : public MessageHandlerCommon {
public:
    using MessageHandlerCommon::MessageHandlerCommon;
    QString name() const override { return QStringLiteral("scrollContent"); }
    void handle(const QVariant& body) override;
};

} // namespace MessageHandler

// The object the page sees as "editorHost".
class EditorScriptMessageRouter final : public QObject {
    Q_OBJECT

public:
    explicit EditorScriptMessageRouter(QObject* parent = nullptr);
    ~EditorScriptMessageRouter() override;

    // Replaces a handler of the same name.
    MessageHandlerCommon* add(std::unique_ptr<MessageHandlerCommon> handler);
    MessageHandlerCommon* handler(const QString& name) const;

    // From the page: handled on the next turn of the event loop, in order.
    Q_INVOKABLE void post(const QString& name, const QVariant& body);
    // Handles at once.
    void dispatch(const QString& name, const QVariant& body);
    // Handles the messages already posted, in order, now: whoever reads
    // what they report (the text) sees every change that has arrived.
    // Inside a handler it does nothing: the handling under way goes on.
    void flush();
    bool hasPending() const { return !pending_.empty(); }
    // Tests hold the page's messages back, as a busy main loop or a slow
    // channel does, and let them go.
    void setHeldForTesting(bool held);

private:
    std::map<QString, std::unique_ptr<MessageHandlerCommon>> handlers_;
    std::deque<std::pair<QString, QVariant>> pending_;
    bool drainScheduled_ = false;
    bool draining_ = false;
    bool held_ = false;
};

// A JavaScript number that is a whole number.
std::optional<qint64> editorInteger(const QVariant& value);
bool isEditorNumber(const QVariant& value);

} // namespace vardun
