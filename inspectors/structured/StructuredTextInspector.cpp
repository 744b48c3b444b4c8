#include "inspectors/structured/StructuredTextInspector.h"

#include "inspectors/InspectorKeys.h"

namespace vardun {

StructuredTextInspector::StructuredTextInspector(const QString& recentsAutosaveName, AlertPresenter& alerts,
                                                 QWidget* parent)
    : TextInspector(
        {{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::structuredInspectorWrapLines()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides,
          &InspectorKeys::structuredInspectorShowIndentGuides()},
         {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles,
          &InspectorKeys::structuredInspectorShowInvisibles()}},
        alerts, parent)
{
    findBarController()->searchField()->setRecentsAutosaveName(recentsAutosaveName);
}

EditorOptions StructuredTextInspector::extraEditorOptions() const
{
    return {{RemoteEditorOptionKey::lineNumbersExtraChars, 1}};
}

void StructuredTextInspector::setNode(std::shared_ptr<JSONNode> node)
{
    node_ = std::move(node);
    if (!node_) {
        build_.cancel();
        clear(false);
        return;
    }
    // Another node's text: a search under way runs again over it.
    findBarController()->forgetSearch();
    reloadContent();
}

void StructuredTextInspector::reloadContent()
{
    if (!node_)
        return;
    const TextFormattingOptions options = editorFormatWatcher().textFormattingOptions();
    const TextLanguage language = node_->valueType() == JSONValueType::string ? TextLanguage::jsonString
                                                                              : TextLanguage::json;
    if (!node_->isContainer()) {
        build_.cancel();
        setText(node_->toFormattedString(options), language);
        return;
    }
    // The engine's values may be read from any thread.
    build_.start([node = node_, options] { return node->toFormattedString(options); },
                 [this, language](const QString& text) { setText(text, language); });
}

} // namespace vardun

#include "moc_StructuredTextInspector.cpp"
