#pragma once

// The query and form tabs of a request: URL-encoded pairs in the Name/Value
// table, in source order until the user sorts by a column, copied as
// "name=value" lines. The accessory's "Decode percent-encoding" button
// switches between the pairs decoded and as written; the choice is a
// setting per tab kind (the query's, the form's), read each time the pairs
// load, so it holds in every window and across restarts.
//
// A re-sort keeps the selected pairs selected: the rows are the same pair
// objects (the URL keeps the query's, the form tab the fields it parsed).
// Main thread only.

#include "core/flows/KeyValue.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "inspectors/MessageTableInspector.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <vector>

namespace vardun {

class Request;

class URLEncodedInspectorAccessoryControllerDelegate {
public:
    virtual ~URLEncodedInspectorAccessoryControllerDelegate() = default;
    virtual bool decodesPercentEncoding() const = 0;
    virtual void toggleDecoding() = 0;
};

// The decode toggle: a borderless 25-wide "%" button tinted with the accent
// colour while decoding, then a separator 4 after it.
class URLEncodedInspectorAccessory final : public QWidget {
    Q_OBJECT

public:
    explicit URLEncodedInspectorAccessory(QWidget* parent = nullptr);

    QToolButton* encodeToggleButton() const { return encodeToggleButton_; }
    // Not owned; null: the button does nothing.
    URLEncodedInspectorAccessoryControllerDelegate* delegate = nullptr;

    // The button's tint follows the delegate's choice.
    void updateButton();

public slots:
    void encodeToggleButtonClicked();

private:
    QToolButton* encodeToggleButton_;
};

class URLEncodedInspector : public PairTableInspector, public URLEncodedInspectorAccessoryControllerDelegate {
    Q_OBJECT

public:
    ~URLEncodedInspector() override;

    URLEncodedInspectorAccessory* accessory() const { return accessory_; }
    QWidget* accessoryView() override { return accessory_; }

    const SettingsKey<bool>& decodingKey() const { return decodingKey_; }
    void reloadPairs();

    bool decodesPercentEncoding() const override { return decodingKey_.get(); }
    void toggleDecoding() override;

protected:
    URLEncodedInspector(MessageInspectionContext context, const SettingsKey<bool>& decodingKey, QWidget* parent);

    // The pairs of a request, decoded or as written, in the order of the
    // descriptor; none when the request has no such pairs. Pairs the
    // subclass makes it keeps until the next call.
    virtual std::optional<std::vector<const KeyValue*>> pairs(const Request& request, bool decoded,
                                                              const std::optional<SortDescriptor>& descriptor) = 0;

    void reloadRows() override { reloadPairs(); }

private:
    const SettingsKey<bool>& decodingKey_;
    // Owned, wherever the frame places it.
    QPointer<URLEncodedInspectorAccessory> accessory_;
};

// The query parameters of the request URL.
class URLQueryInspector final : public URLEncodedInspector {
    Q_OBJECT

public:
    static std::unique_ptr<URLQueryInspector> make(const MessageInspectionContext& context);
    explicit URLQueryInspector(MessageInspectionContext context, QWidget* parent = nullptr);

protected:
    std::optional<std::vector<const KeyValue*>> pairs(const Request& request, bool decoded,
                                                      const std::optional<SortDescriptor>& descriptor) override;
};

// The fields of a URL-encoded form body; only for a request whose text
// resource type is form. The body is parsed once per message and decode
// setting; a re-sort orders the same fields.
class FormInspector final : public URLEncodedInspector {
    Q_OBJECT

public:
    static std::unique_ptr<FormInspector> make(const MessageInspectionContext& context);
    explicit FormInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    void reset() override;
    void inspect(const std::shared_ptr<Message>& message) override;

protected:
    std::optional<std::vector<const KeyValue*>> pairs(const Request& request, bool decoded,
                                                      const std::optional<SortDescriptor>& descriptor) override;

private:
    // What the rows point into: the shown message's fields, decoded or as
    // written; none when it is no form.
    struct ParsedFields {
        bool decoded;
        std::optional<std::vector<KeyValue>> fields;
    };
    std::optional<ParsedFields> parsed_;
};

} // namespace vardun
