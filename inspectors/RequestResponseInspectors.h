#pragma once

// The request and the response side of a flow as tabbed message
// inspectors: which message, which tabs a message gets, the names each tab
// saves its layout under and the "View as" types. The tab memory is the
// window's, per side.

#include "inspectors/MessageInspector.h"

namespace vardun {

class RequestInspector : public MessageInspector {
    Q_OBJECT

public:
    RequestInspector(const PrimaryInspectionContext& context, InspectorStates& inspectorStates,
                     MessageInspectorLayoutMode layoutMode, QWidget* parent = nullptr)
        : MessageInspector(context, inspectorStates, layoutMode, parent)
    {
    }
    // Standalone.
    static std::unique_ptr<RequestInspector> make(const PrimaryInspectionContext& context, InspectorStates& states);

    QString messageName() const override { return QStringLiteral("Request"); }
    // Headers, Query, |, Text, Hex.
    QList<NavigationItem> defaultNavigationItems() const override;
    // Headers, Query, Cookies (with cookies), |, JSON, Multipart or Form
    // (by the type), Text, Hex.
    QList<NavigationItem> navigationItems(const Message& message) const override;
    MessageInspectorSelectionState& inspectorSelection() const override;
    QList<ResourceType> viewAsResourceTypes(const Message& message) const override;
    InspectorIdentifier preferredInspector(ResourceType resourceType) const override;
    // Stops the program for an identifier that is not a request tab.
    MessageInspectionContext inspectionContext(const InspectorIdentifier& identifier) const override;
    std::shared_ptr<Message> message(const Flow& flow) const override;
};

class ResponseInspector : public MessageInspector {
    Q_OBJECT

public:
    ResponseInspector(const PrimaryInspectionContext& context, InspectorStates& inspectorStates,
                      MessageInspectorLayoutMode layoutMode, QWidget* parent = nullptr)
        : MessageInspector(context, inspectorStates, layoutMode, parent)
    {
    }
    // Standalone.
    static std::unique_ptr<ResponseInspector> make(const PrimaryInspectionContext& context, InspectorStates& states);

    QString messageName() const override { return QStringLiteral("Response"); }
    // Headers, |, Text, Hex.
    QList<NavigationItem> defaultNavigationItems() const override;
    // Headers, Cookies (with cookies), |, JSON or Image (by the type),
    // Text, Hex.
    QList<NavigationItem> navigationItems(const Message& message) const override;
    MessageInspectorSelectionState& inspectorSelection() const override;
    QList<ResourceType> viewAsResourceTypes(const Message& message) const override;
    InspectorIdentifier preferredInspector(ResourceType resourceType) const override;
    // Stops the program for an identifier that is not a response tab.
    MessageInspectionContext inspectionContext(const InspectorIdentifier& identifier) const override;
    // None until the response arrives.
    std::shared_ptr<Message> message(const Flow& flow) const override;
    // The flow's responses as they are attached.
    std::optional<Publisher<std::shared_ptr<Message>>> messagePublisher(const Flow& flow) const override;
};

} // namespace vardun
