#include "sidebar/CustomFilterEditors.h"

#include "filtering/FilterRule.h"
#include "foundation/widgets/Windows.h"
#include "sidebar/model/CustomFilterManager.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>

namespace vardun {

namespace {

std::map<QUuid, QPointer<FilterEditorWindow>>& openFilterEditors()
{
    static std::map<QUuid, QPointer<FilterEditorWindow>> editors;
    return editors;
}

void closeNextEditor(std::shared_ptr<std::function<void(bool)>> reply)
{
    // One at a time, each after the last one's closing is over: a question
    // on one editor is answered before the next asks.
    QMetaObject::invokeMethod(
        qApp,
        [reply] {
            FilterEditorWindow* editor = nullptr;
            for (auto& [id, window] : openFilterEditors()) {
                if (window) {
                    editor = window;
                    break;
                }
            }
            if (!editor) {
                (*reply)(true);
                return;
            }
            editor->show();
            editor->raise();
            editor->activateWindow();
            editor->requestClose([reply](bool closed) {
                if (closed)
                    closeNextEditor(reply);
                else
                    (*reply)(false);
            });
        },
        Qt::QueuedConnection);
}

} // namespace

FilterEditorWindow* CustomFilterEditors::open(CustomFilterManager& store, CustomFilterEditMode mode,
                                              const std::shared_ptr<FilterRule>& rule, FilterEditorOptions options,
                                              const WindowServices& services)
{
    std::shared_ptr<FilterRule> toEdit;
    switch (mode) {
    case CustomFilterEditMode::create:
        toEdit = std::make_shared<FilterRule>();
        break;
    case CustomFilterEditMode::edit:
        toEdit = rule;
        break;
    case CustomFilterEditMode::duplicate:
        toEdit = rule ? rule->clone() : nullptr;
        break;
    }
    if (!toEdit)
        return nullptr;
    const QUuid id = toEdit->id();
    if (FilterEditorWindow* open = editorFor(id)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    std::optional<QUuid> anchor;
    if (rule)
        anchor = rule->id();
    auto* editor = new FilterEditorWindow(
        toEdit,
        [&store, mode, anchor](const std::shared_ptr<FilterRule>& edited) {
            const CustomFilterStoreResult result = storeEditedCustomFilter(store, *edited, mode, anchor);
            return result.stored ? FilterSaveOutcome::success(result.message)
                                 : FilterSaveOutcome::failure(result.message);
        },
        std::move(options));
    openFilterEditors()[id] = editor;
    // It keeps no frame: centred on the screen of the window it was opened
    // from, not where the window manager puts a new window.
    centerOnScreen(*editor, screenOfOpener(nullptr));
    editor->showEditor([id, closed = services.windowClosed](FilterEditorResponse, const std::shared_ptr<FilterRule>&) {
        openFilterEditors().erase(id);
        if (closed)
            QMetaObject::invokeMethod(qApp, closed, Qt::QueuedConnection);
    });
    return editor;
}

FilterEditorWindow* CustomFilterEditors::editorFor(const QUuid& id)
{
    auto& editors = openFilterEditors();
    const auto found = editors.find(id);
    if (found == editors.end())
        return nullptr;
    if (!found->second) {
        editors.erase(found);
        return nullptr;
    }
    return found->second;
}

size_t CustomFilterEditors::openCount()
{
    auto& editors = openFilterEditors();
    std::erase_if(editors, [](const auto& entry) { return entry.second.isNull(); });
    return editors.size();
}

void CustomFilterEditors::closeAll(std::function<void(bool allClosed)> reply)
{
    closeNextEditor(std::make_shared<std::function<void(bool)>>(std::move(reply)));
}

} // namespace vardun
