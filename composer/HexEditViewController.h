#pragma once

// The "Hex" body editor: the bytes in an editable hex view with its find
// bar; what the view holds is the body when the composer commits.

#include "composer/BodyEditViewController.h"
#include "hex_view/HexInspector.h"
#include "hex_view/HexLineNumberFormat.h"
#include "hex_view/HexSearchInput.h"

namespace vardun {

// The hex body editor's own settings: its line-number format and its find
// bar's input mode.
struct ComposerHexKeys {
    static const SettingsKey<HexLineNumberFormat>& composerHexEditorLineNumberFormat();
    static const SettingsKey<HexSearchInput>& composerHexEditorFindInputType();
};

class HexEditViewController final : public HexInspector, public BodyEditing {
    Q_OBJECT

public:
    explicit HexEditViewController(QWidget* parent = nullptr);

    QByteArray bytes() const;
    bool hasContent() const override { return !bytes().isEmpty(); }
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override { return RequestBody::binary(bytes()); }

protected:
    std::shared_ptr<HexViewConfiguration> makeHexViewConfiguration() override;
    void viewDidLoad() override;
};

} // namespace vardun
