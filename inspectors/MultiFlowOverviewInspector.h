#pragma once

// What several selected flows show: a stack symbol and how many requests
// are selected. Nothing else is worked out about the flows.

#include "inspectors/InspectorContexts.h"
#include "hosting/InspectorHosting.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace vardun {

class InspectorStates;

// "1 Request Selected", "3 Requests Selected", "0 Requests Selected".
QString selectedRequestsText(int count);

class MultiFlowOverviewModel final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    int selectedFlowCount() const { return selectedFlowCount_; }
    // Signals only a change.
    void setSelectedFlowCount(int count);

signals:
    void selectedFlowCountChanged(int count);

private:
    int selectedFlowCount_ = 0;
};

class MultiFlowOverviewInspector final : public QWidget, public PrimaryInspection {
    Q_OBJECT

public:
    // Neither the context nor the states are used.
    static std::unique_ptr<MultiFlowOverviewInspector> make(const PrimaryInspectionContext&, InspectorStates&);
    explicit MultiFlowOverviewInspector(QWidget* parent = nullptr);

    QWidget* view() override { return this; }
    void reset() override { model_.setSelectedFlowCount(0); }
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override
    {
        model_.setSelectedFlowCount(static_cast<int>(flows.size()));
    }

    const MultiFlowOverviewModel& model() const { return model_; }
    // The line under the symbol, as shown.
    QString text() const;

protected:
    // The symbol and the text follow the appearance.
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    MultiFlowOverviewModel model_;
    QLabel* symbol_;
    QLabel* label_;
};

} // namespace vardun
