#include "inspectors/streaming/StreamTextInspectorAccessory.h"

#include "foundation/alerts/ErrorDescription.h"
#include "find/TextFindBarController.h"

#include <QHBoxLayout>
#include <QMenu>

namespace vardun {

StreamTextInspectorAccessory::StreamTextInspectorAccessory(const SettingsKey<bool>& prettyPrint,
                                                           const SettingsKey<bool>& wrapLines,
                                                           const SettingsKey<bool>& indentGuides,
                                                           const SettingsKey<bool>& invisibles, QWidget* parent)
    : QWidget(parent)
    , prettyPrintKey_(prettyPrint)
    , prettyToggleButton_(
          makeAccessoryButton(QStringLiteral("PrettyToggle"), QStringLiteral("Pretty Print"), toggleWidth, this))
    , editorOptionsButton_(
          makeAccessoryButton(QStringLiteral("EditorOptions"), QStringLiteral("Adjust Editor Options"), 25, this))
    , shouldPrettyPrint_(prettyPrint.get())
    , editorOptions_(wrapLines, indentGuides, invisibles)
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

void StreamTextInspectorAccessory::turnPrettyPrintingOff()
{
    shouldPrettyPrint_ = false;
    prettyToggleButton_->setChecked(false);
}

void StreamTextInspectorAccessory::configure(bool hasFormat)
{
    if (hasFormat) {
        // Without its image the button shows its title, as wide as that needs.
        prettyToggleButton_->setVisible(true);
        prettyToggleButton_->setMinimumWidth(toggleWidth);
        prettyToggleButton_->setMaximumWidth(prettyToggleButton_->icon().isNull() ? QWIDGETSIZE_MAX : toggleWidth);
        shouldPrettyPrint_ = prettyPrintKey_.get();
    } else {
        prettyToggleButton_->setFixedWidth(hiddenToggleWidth);
        prettyToggleButton_->setVisible(false);
        shouldPrettyPrint_ = false;
    }
    prettyToggleButton_->setChecked(shouldPrettyPrint_);
}

std::optional<QString> StreamTextInspectorAccessory::formattedText(
    bool hasFormat, const std::function<std::optional<QString>()>& pretty,
    const std::function<std::optional<QString>()>& raw, bool propagatingErrors)
{
    if (shouldPrettyPrint_ && hasFormat) {
        try {
            return pretty();
        } catch (...) {
            turnPrettyPrintingOff();
            if (propagatingErrors)
                throw;
        }
    }
    return raw();
}

QString StreamTextInspectorAccessory::languageName(Language language)
{
    switch (language) {
    case Language::json:
        return QStringLiteral("json");
    case Language::xml:
        return QStringLiteral("xml");
    case Language::plain:
        break;
    }
    return {};
}

EditorOptions StreamTextInspectorAccessory::extraEditorOptions()
{
    return {{RemoteEditorOptionKey::lineNumbersExtraChars, 1}};
}

void StreamTextInspectorAccessory::prettyToggleButtonClicked(QObject*)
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
    prettyPrintKey_.set(shouldPrettyPrint_);
}

QMenu* StreamTextInspectorAccessory::makeEditorOptionsMenu(QWidget* parent)
{
    return editorOptions_.makeMenu(parent, this, [this](QObject* item) { editorOptionsMenuItemClicked(item); });
}

void StreamTextInspectorAccessory::editorOptionsButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button)
        return;
    EditorOptionsMenuItems::popUp(makeEditorOptionsMenu(button), *button);
}

void StreamTextInspectorAccessory::editorOptionsMenuItemClicked(QObject* sender)
{
    editorOptions_.toggle(sender);
}

void StreamTextInspector::reloadContent()
{
    if (!hasContent() || !textAccessory().shouldPrettyPrint())
        return;
    if (const std::optional<QString> text = formattedItemText(false))
        showItemText(*text);
}

void StreamTextInspector::accessoryDidChangePrettyPrint()
{
    if (!hasContent())
        return;
    const std::optional<QString> text = formattedItemText(true);
    if (!text)
        return;
    findBarController()->forgetSearch();
    showItemText(*text);
}

void StreamTextInspector::showItem()
{
    if (const std::optional<QString> text = formattedItemText(false)) {
        showItemText(*text);
        return;
    }
    forgetShownText();
    resetContent();
}

} // namespace vardun

#include "moc_StreamTextInspectorAccessory.cpp"
