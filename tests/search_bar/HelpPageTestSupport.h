#pragma once

// Waiting for the help window's page, which loads and answers on later
// turns of the event loop.

#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

namespace vardun::testing {

// True when the page loaded; `spy` must watch loadFinished from before the load.
inline bool waitForLoad(QSignalSpy& spy)
{
    return spinUntil([&] { return spy.count() > 0; }) && spy.last().value(0).toBool();
}

// The page's text as the user reads it.
inline QString pageText(QWebEngineView& view)
{
    std::optional<QString> text;
    view.page()->toPlainText([&text](const QString& t) { text = t; });
    spinUntil([&] { return text.has_value(); });
    return text.value_or(QString());
}

// `script`'s answer, run beside the page's own scripts (which stay off).
inline QVariant evaluate(QWebEngineView& view, const QString& script)
{
    std::optional<QVariant> answer;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [&answer](const QVariant& value) { answer = value; });
    spinUntil([&] { return answer.has_value(); });
    return answer.value_or(QVariant());
}

} // namespace vardun::testing
