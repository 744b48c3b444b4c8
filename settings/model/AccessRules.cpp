#include "settings/model/AccessRules.h"

#include "core/services/IPOrSubnet.h"

#include <QHash>

#include <algorithm>

namespace vardun {

QString normalizedNetwork(const QString& network)
{
    return network.trimmed().toLower();
}

bool isKnownNetwork(const AccessControlEntry& entry)
{
    return isValidIPOrSubnet(normalizedNetwork(entry.network));
}

AccessControlList normalizedAccessControlList(const AccessControlList& list)
{
    AccessControlList result;
    QHash<QString, size_t> positions;
    for (const auto& entry : list) {
        const QString network = normalizedNetwork(entry.network);
        if (!isValidIPOrSubnet(network)) {
            result.push_back(entry);
            continue;
        }
        if (auto it = positions.constFind(network); it != positions.constEnd()) {
            result[*it].accessDecision = entry.accessDecision;
            continue;
        }
        positions.insert(network, result.size());
        result.push_back({network, entry.accessDecision});
    }
    return result;
}

AccessControlList withRuleAdded(AccessControlList list, const AccessControlEntry& entry)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.network == entry.network; });
    if (it != list.end())
        *it = entry;
    else
        list.push_back(entry);
    return list;
}

AccessControlList withDecisionChanged(AccessControlList list, int index, AccessDecision decision)
{
    if (index >= 0 && static_cast<size_t>(index) < list.size())
        list[static_cast<size_t>(index)].accessDecision = decision;
    return list;
}

AccessControlList withRuleRemoved(AccessControlList list, int index)
{
    if (index >= 0 && static_cast<size_t>(index) < list.size())
        list.erase(list.begin() + index);
    return list;
}

AccessControlList withRulesMoved(const AccessControlList& list, QList<int> rows, int destination)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    AccessControlList moved;
    AccessControlList rest;
    int insertAt = destination;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (rows.contains(i)) {
            moved.push_back(list[static_cast<size_t>(i)]);
            if (i < destination)
                --insertAt;
        } else {
            rest.push_back(list[static_cast<size_t>(i)]);
        }
    }
    insertAt = std::clamp(insertAt, 0, static_cast<int>(rest.size()));
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    return rest;
}

int accessRuleDropDestination(const QList<int>& rowMiddles, int y)
{
    int destination = 0;
    while (destination < rowMiddles.size() && rowMiddles[destination] <= y)
        ++destination;
    return destination;
}

AddAccessRuleModel::AddAccessRuleModel(QObject* parent) : QObject(parent)
{
    feedbackTimer_.setSingleShot(true);
    feedbackTimer_.setInterval(kValidationDelayMs);
    connect(&feedbackTimer_, &QTimer::timeout, this, [this] { setShowsFeedback(true); });
}

void AddAccessRuleModel::setNetwork(const QString& network)
{
    network_ = network;
    feedbackTimer_.stop();
    setShowsFeedback(false);
    if (!network_.trimmed().isEmpty())
        feedbackTimer_.start();
}

bool AddAccessRuleModel::isShowingValidationError() const
{
    return showsFeedback_ && !isValidIPOrSubnet(network_.trimmed());
}

bool AddAccessRuleModel::canCreate() const
{
    return isValidIPOrSubnet(network_.trimmed());
}

AccessControlEntry AddAccessRuleModel::makeEntry() const
{
    return {normalizedNetwork(network_), accessDecision_};
}

void AddAccessRuleModel::fireValidationTimerForTesting()
{
    if (!feedbackTimer_.isActive())
        return;
    feedbackTimer_.stop();
    setShowsFeedback(true);
}

void AddAccessRuleModel::setShowsFeedback(bool shows)
{
    if (showsFeedback_ == shows)
        return;
    showsFeedback_ = shows;
    emit validationFeedbackChanged();
}

} // namespace vardun

#include "moc_AccessRules.cpp"
