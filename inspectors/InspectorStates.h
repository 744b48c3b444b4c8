#pragma once

// A window's memory of the message tabs the user chose (one for requests,
// one for responses, shared by the standalone and the combined layouts), and
// the window's way to make inspectors, which show their alerts through the
// window's presenter. Lives as long as the window's inspector frame; never
// stored.

#include "core/flows/ResourceType.h"
#include "inspectors/InspectorRegistry.h"
#include "hosting/InspectorHosting.h"

#include <QList>

#include <map>
#include <memory>
#include <optional>

namespace vardun {

class AlertPresenter;

class MessageInspectorSelectionState {
public:
    // The most recently chosen tab that is offered, else the tab last chosen
    // for the resource type when offered, else none.
    std::optional<InspectorIdentifier> preferredInspector(std::optional<ResourceType> resourceType,
                                                          const QList<NavigationItem>& items) const;
    // A chosen tab moves to the front of the recent choices (once) and is
    // remembered for the resource type; none forgets the type's choice only.
    void rememberInspector(const std::optional<InspectorIdentifier>& identifier,
                           std::optional<ResourceType> resourceType);

    const QList<InspectorIdentifier>& userPreferredInspectors() const { return userPreferredInspectors_; }
    std::optional<InspectorIdentifier> inspectorForResourceType(std::optional<ResourceType> resourceType) const;

private:
    QList<InspectorIdentifier> userPreferredInspectors_;
    std::map<ResourceType, InspectorIdentifier> inspectorByResourceType_;
    std::optional<InspectorIdentifier> inspectorForUnknownResourceType_;
};

class InspectorStates final : public PrimaryInspectorFactory {
public:
    // `alerts` outlives the states and the inspectors they make.
    explicit InspectorStates(AlertPresenter& alerts) : alerts_(alerts) {}

    AlertPresenter& alerts() const { return alerts_; }

    MessageInspectorSelectionState requestInspectorSelection;
    MessageInspectorSelectionState responseInspectorSelection;

    // None for identifiers without a primary inspector class.
    std::unique_ptr<PrimaryInspection> makePrimaryInspector(const InspectorIdentifier& identifier,
                                                            const PrimaryInspectionContext& context);
    // None for identifiers without a message tab class.
    std::unique_ptr<MessageInspection> makeMessageInspector(const InspectorIdentifier& identifier,
                                                            const MessageInspectionContext& context) const;

    // The session window's way in.
    std::unique_ptr<PrimaryInspection> makePrimaryInspector(const QString& inspectorIdentifier,
                                                            InspectorLayoutSurface layoutSurface) override;

private:
    AlertPresenter& alerts_;
};

} // namespace vardun
