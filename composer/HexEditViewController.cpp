#include "composer/HexEditViewController.h"

#include "hex_view/HexController.h"
#include "hex_view/HexView.h"

namespace vardun {

const SettingsKey<HexLineNumberFormat>& ComposerHexKeys::composerHexEditorLineNumberFormat()
{
    static const SettingsKey<HexLineNumberFormat> key(QStringLiteral("composerHexEditorLineNumberFormat"),
                                                      QStringLiteral("composerHexEditorLineNumberFormat"),
                                                      HexLineNumberFormat::hexadecimal);
    return key;
}

const SettingsKey<HexSearchInput>& ComposerHexKeys::composerHexEditorFindInputType()
{
    static const SettingsKey<HexSearchInput> key(QStringLiteral("composerHexEditorFindInputType"),
                                                 QStringLiteral("composerHexEditorFindInputType"), HexSearchInput::hex);
    return key;
}

HexEditViewController::HexEditViewController(QWidget* parent) : HexInspector(parent)
{
    findBarController()->setInputTypeKey(ComposerHexKeys::composerHexEditorFindInputType());
}

std::shared_ptr<HexViewConfiguration> HexEditViewController::makeHexViewConfiguration()
{
    auto configuration = std::make_shared<HexViewConfiguration>();
    configuration->lineNumberFormatKey = &ComposerHexKeys::composerHexEditorLineNumberFormat();
    configuration->lineNumberMinimumDigitCount = 4;
    configuration->lineNumberGutterBackgroundColor = HexViewColor::named(
        QStringLiteral("HexViewLineCountingBackground"));
    configuration->lineNumberGutterBorderColor = HexViewColor::named(QStringLiteral("HexViewLineCountingBorder"));
    configuration->horizontalContainerInset = 8;
    configuration->dividerMinimumWidth = 10;
    configuration->dividerBackgroundColor = HexViewColor::role(QPalette::AlternateBase);
    configuration->dividerBorderColor = HexViewColor::named(QStringLiteral("HexViewDividerBorder"));
    return configuration;
}

void HexEditViewController::viewDidLoad()
{
    hexView()->dataController()->setEditable(true);
}

QByteArray HexEditViewController::bytes() const
{
    if (!hexView())
        return {};
    const HexController* controller = hexView()->dataController();
    return controller->bytes(HexRange {0, controller->contentsLength()});
}

void HexEditViewController::load(const RequestBody& body)
{
    loadViewIfNeeded();
    hexView()->setData(HexMemorySlice::holding(body.data()));
}

} // namespace vardun

#include "moc_HexEditViewController.cpp"
