#pragma once

// How many texts an editor's loaded page was given to show: each text that
// reached the page's setText, counted in the page. For tests of views that
// must not send every text of a burst. Main thread only.

#include "editor/EditorController.h"
#include "editor/EditorView.h"

#include <QVariant>

namespace vardun::testing {

// Counts from now on (from 0 again when called again).
inline void startCountingPageTexts(EditorController& editor)
{
    editor.editorView()->editorBridge()->evaluate(
        {QStringLiteral("CountTexts"),
         QStringLiteral("const page = window.editorController;"
                        "if (!page.__countedSetText) {"
                        "  const setText = page.setText;"
                        "  page.__countedSetText = function(...given) { ++window.__vardunTestTexts;"
                        "    return setText.apply(this, given); };"
                        "  page.setText = page.__countedSetText;"
                        "}"
                        "window.__vardunTestTexts = 0;"),
         {}});
}

inline int countedPageTexts(EditorController& editor)
{
    return editor.editorView()
        ->editorBridge()
        ->evaluate({QStringLiteral("CountedTexts"), QStringLiteral("return window.__vardunTestTexts;"), {}})
        .value_or(QVariant(-1))
        .toInt();
}

} // namespace vardun::testing
