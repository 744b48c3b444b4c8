#include "inspectors/URLEncodedInspector.h"

#include "core/flows/Message.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/MessageSorting.h"
#include "inspector_views/AccessorySeparators.h"

#include <QHBoxLayout>

namespace vardun {

URLEncodedInspectorAccessory::URLEncodedInspectorAccessory(QWidget* parent)
    : QWidget(parent), encodeToggleButton_(new QToolButton(this))
{
    encodeToggleButton_->setAutoRaise(true);
    encodeToggleButton_->setFocusPolicy(Qt::NoFocus);
    encodeToggleButton_->setToolTip(QStringLiteral("Decode percent-encoding"));
    encodeToggleButton_->setAccessibleName(QStringLiteral("Decode percent-encoding"));
    encodeToggleButton_->setFixedWidth(25);
    auto* separator = new MessageInspectorAccessorySeparator(this);
    separator->setFixedSize(1, 14);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(encodeToggleButton_);
    layout->addSpacing(4);
    layout->addWidget(separator, 0, Qt::AlignVCenter);
    connect(encodeToggleButton_, &QToolButton::clicked, this, &URLEncodedInspectorAccessory::encodeToggleButtonClicked);
    updateButton();
}

void URLEncodedInspectorAccessory::updateButton()
{
    if (!delegate)
        return;
    const bool decoding = delegate->decodesPercentEncoding();
    const std::optional<Image> symbol = symbolImage(QStringLiteral("percent"),
                                                    QStringLiteral("Decode percent-encoding"));
    if (symbol) {
        encodeToggleButton_->setIcon(decoding ? tinted(symbol->icon, detailAccentColor(palette())) : symbol->icon);
        encodeToggleButton_->setText(QString());
    } else {
        encodeToggleButton_->setIcon(QIcon());
        encodeToggleButton_->setText(QStringLiteral("%"));
    }
    QPalette palette = encodeToggleButton_->palette();
    palette.setColor(QPalette::ButtonText,
                     decoding ? detailAccentColor(this->palette()) : this->palette().color(QPalette::ButtonText));
    encodeToggleButton_->setPalette(palette);
    encodeToggleButton_->setProperty("decoding", decoding);
}

void URLEncodedInspectorAccessory::encodeToggleButtonClicked()
{
    if (!delegate)
        return;
    delegate->toggleDecoding();
    updateButton();
}

URLEncodedInspector::URLEncodedInspector(MessageInspectionContext context, const SettingsKey<bool>& decodingKey,
                                         QWidget* parent)
    : PairTableInspector(std::move(context), QStringLiteral("="), parent)
    , decodingKey_(decodingKey)
    , accessory_(new URLEncodedInspectorAccessory(this))
{
    accessory_->hide();
    accessory_->delegate = this;
    accessory_->updateButton();
    // Stored from the first use of the tab on.
    decodingKey_.set(decodingKey_.get());
    loadView();
}

URLEncodedInspector::~URLEncodedInspector()
{
    // The frame may have moved it into its own bar.
    delete accessory_.data();
}

void URLEncodedInspector::reloadPairs()
{
    const auto request = std::dynamic_pointer_cast<Request>(message());
    setKeyValuePairs(request ? pairs(*request, decodingKey_.get(), sortDescriptor()) : std::nullopt);
}

void URLEncodedInspector::toggleDecoding()
{
    decodingKey_.set(!decodingKey_.get());
    const int before = rowCount();
    reloadPairs();
    tableViewController()->reloadTable(rowCount() != before ? TableReloadMode::scrollToTop : TableReloadMode::inPlace);
}

std::unique_ptr<URLQueryInspector> URLQueryInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<URLQueryInspector>(context);
}

URLQueryInspector::URLQueryInspector(MessageInspectionContext context, QWidget* parent)
    : URLEncodedInspector(std::move(context), InspectorKeys::inspectorDecodeURLQuery(), parent)
{
}

std::optional<std::vector<const KeyValue*>> URLQueryInspector::pairs(const Request& request, bool decoded,
                                                                     const std::optional<SortDescriptor>& descriptor)
{
    // A request the engine could not give a URI has no query to show.
    const auto url = request.url();
    if (!url)
        return std::nullopt;
    return sortedQueryPairs(*url, descriptor, decoded);
}

std::unique_ptr<FormInspector> FormInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<FormInspector>(context);
}

FormInspector::FormInspector(MessageInspectionContext context, QWidget* parent)
    : URLEncodedInspector(std::move(context), InspectorKeys::inspectorDecodeForm(), parent)
{
}

void FormInspector::reset()
{
    parsed_.reset();
    URLEncodedInspector::reset();
}

void FormInspector::inspect(const std::shared_ptr<Message>& message)
{
    parsed_.reset();
    URLEncodedInspector::inspect(message);
}

std::optional<std::vector<const KeyValue*>> FormInspector::pairs(const Request& request, bool decoded,
                                                                 const std::optional<SortDescriptor>& descriptor)
{
    if (!parsed_ || parsed_->decoded != decoded) {
        parsed_ = ParsedFields {decoded, std::nullopt};
        if (request.textResourceType() == ResourceType::form)
            parsed_->fields = decoded ? request.body().asForm() : request.body().asFormEncoded();
    }
    if (!parsed_->fields)
        return std::nullopt;
    return sortedPairs(*parsed_->fields, descriptor);
}

} // namespace vardun

#include "moc_URLEncodedInspector.cpp"
