#include "inspectors/MessageHexInspector.h"

#include "core/flows/Message.h"
#include "foundation/widgets/MenuItems.h"
#include "inspectors/AccessoryControls.h"
#include "hex_view/HexController.h"
#include "hex_view/HexKeys.h"
#include "hex_view/HexView.h"
#include "inspector_views/AccessorySeparators.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace vardun {

MessageHexInspectorAccessory::MessageHexInspectorAccessory(QWidget* parent)
    : QWidget(parent)
    , usingBytesPerColumn_(HexKeys::hexBytesPerColumn().get())
    , optionsButton_(
          makeAccessoryButton(QStringLiteral("HexBytesPerColumn"), QStringLiteral("Byte Grouping"), 26, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(optionsButton_);
    auto* separator = new MessageInspectorAccessorySeparator(this);
    separator->setFixedSize(1, 14);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    connect(optionsButton_, &QToolButton::clicked, this, [this] { optionsButtonClicked(optionsButton_); });
}

QMenu* MessageHexInspectorAccessory::makeByteGroupingMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    font.setStyleHint(QFont::Monospace);
    menu->setFont(font);
    menu->addSection(QStringLiteral("Byte Grouping"));
    for (const auto& [value, raw] : IntRawValues<HexBytesPerColumn>::cases) {
        QAction* item = addItem(*menu, title(value), std::nullopt, QString(), QString(), static_cast<int>(raw));
        item->setCheckable(true);
        item->setChecked(value == usingBytesPerColumn_);
        connect(item, &QAction::triggered, this, [this, item] { byteGroupingMenuItemClicked(item); });
    }
    return menu;
}

void MessageHexInspectorAccessory::optionsButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button)
        return;
    QMenu* menu = makeByteGroupingMenu(button);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button->mapToGlobal(QPoint(-6, button->height() + 6)));
}

void MessageHexInspectorAccessory::byteGroupingMenuItemClicked(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    const std::optional<HexBytesPerColumn> value = fromIntRawValue<HexBytesPerColumn>(
        item->property(kMenuItemTagProperty).toInt());
    if (!value)
        return;
    usingBytesPerColumn_ = *value;
    HexKeys::hexBytesPerColumn().set(*value);
    if (delegate_ && delegate_->hexView())
        delegate_->hexView()->dataController()->setBytesPerColumn(static_cast<int>(intRawValue(*value)));
}

std::unique_ptr<MessageHexInspector> MessageHexInspector::make(const MessageInspectionContext& context)
{
    auto inspector = std::make_unique<MessageHexInspector>(context);
    // The frame may hand it a message before it is first shown.
    inspector->loadViewIfNeeded();
    return inspector;
}

MessageHexInspector::MessageHexInspector(const MessageInspectionContext& context, QWidget* parent)
    : HexInspector(parent), context_(context), accessory_(new MessageHexInspectorAccessory)
{
    accessory_->setDelegate(this);
}

MessageHexInspector::~MessageHexInspector()
{
    delete accessory_;
}

std::shared_ptr<HexViewConfiguration> MessageHexInspector::makeHexViewConfiguration()
{
    const bool combined = context_.layoutMode == MessageInspectorLayoutMode::combinedMessages;
    auto configuration = std::make_shared<HexViewConfiguration>();
    configuration->lineNumberFormatKey = &HexKeys::hexLineNumberFormat();
    configuration->lineNumberMinimumDigitCount = 4;
    configuration->lineNumberGutterBackgroundColor = HexViewColor::named(
        QStringLiteral("HexViewLineCountingBackground"));
    configuration->lineNumberGutterBorderColor = HexViewColor::named(QStringLiteral("HexViewLineCountingBorder"));
    configuration->horizontalContainerInset = 8;
    configuration->dividerMinimumWidth = combined ? 2 : 10;
    if (combined) {
        configuration->dividerBackgroundColor = HexViewColor::named(QStringLiteral("InspectorPanesDivider"));
    } else {
        configuration->dividerBackgroundColor = HexViewColor::role(QPalette::AlternateBase);
        configuration->dividerBorderColor = HexViewColor::named(QStringLiteral("HexViewDividerBorder"));
    }
    return configuration;
}

void MessageHexInspector::viewDidLoad()
{
    hexView()->dataController()->setBytesPerColumn(static_cast<int>(intRawValue(HexKeys::hexBytesPerColumn().get())));
}

void MessageHexInspector::reset()
{
    loadViewIfNeeded();
    hexView()->setData(HexMemorySlice::holding({}));
}

void MessageHexInspector::inspect(const std::shared_ptr<Message>& message)
{
    loadViewIfNeeded();
    std::optional<EngineBytes> bytes = message ? message->body().contentsNoCopy() : std::nullopt;
    const bool isEmpty = !bytes || bytes->isEmpty();
    hexView()->setData(bytes ? HexMemorySlice::wrapping(*bytes) : HexMemorySlice::holding({}));
    if (!isEmpty && findBarController()->isFindBarActive())
        findBarController()->performFindNext();
}

} // namespace vardun

#include "moc_MessageHexInspector.cpp"
