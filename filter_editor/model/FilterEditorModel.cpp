#include "filter_editor/model/FilterEditorModel.h"

#include "filter_editor/model/CriterionControls.h"

#include <algorithm>

namespace vardun {

FilterEditorModel::FilterEditorModel(std::shared_ptr<const FilterRule> original)
    : original_(std::move(original)), rule_(original_->clone()), nameText_(original_->name())
{
    rule_->setID(original_->id());
}

void FilterEditorModel::setNameText(const QString& text)
{
    nameText_ = text;
    rule_->setName(text.trimmed());
}

QString FilterEditorModel::windowTitle() const
{
    return QStringLiteral("Filter Editor \u2014 ") + nameText_;
}

std::optional<size_t> FilterEditorModel::addCriterion(size_t row, bool duplicate)
{
    auto criteria = rule_->criteria();
    if (row >= criteria.size())
        return std::nullopt;
    const auto& source = *criteria[row];
    auto added = duplicate ? source.clone() : std::make_shared<FilterCriterion>(source.subject());
    criteria.insert(criteria.begin() + static_cast<std::ptrdiff_t>(row + 1), std::move(added));
    rule_->setCriteria(std::move(criteria));
    return row + 1;
}

bool FilterEditorModel::removeCriterion(size_t row)
{
    auto criteria = rule_->criteria();
    if (row >= criteria.size() || criteria.size() <= 1)
        return false;
    criteria.erase(criteria.begin() + static_cast<std::ptrdiff_t>(row));
    rule_->setCriteria(std::move(criteria));
    return true;
}

std::optional<size_t> FilterEditorModel::dropPosition(size_t dragged, size_t proposed, bool onRow) const
{
    if (proposed == dragged)
        return std::nullopt;
    // On a row below the dragged one: after it; above: before it.
    if (onRow && dragged < proposed)
        return std::min(rule_->criteria().size(), proposed + 1);
    return proposed;
}

bool FilterEditorModel::moveCriterion(size_t dragged, size_t before)
{
    auto criteria = rule_->criteria();
    if (dragged >= criteria.size() || before > criteria.size() || before == dragged)
        return false;
    const size_t target = dragged < before ? before - 1 : before;
    if (target == dragged)
        return false;
    auto moved = criteria[dragged];
    criteria.erase(criteria.begin() + static_cast<std::ptrdiff_t>(dragged));
    criteria.insert(criteria.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    rule_->setCriteria(std::move(criteria));
    return true;
}

FilterEditorModel::SaveStep FilterEditorModel::save(const Saver& saver)
{
    lastMessage_.clear();
    nameText_ = nameText_.trimmed();
    if (nameText_.isEmpty())
        return SaveStep::emptyName;
    rule_->setName(nameText_);
    for (const auto& criterion : rule_->criteria()) {
        const auto& expression = criterion->expression();
        if (auto e = expression.as<FilterStringExpression>())
            e->sanitize();
        else if (auto e = expression.as<FilterStringExtExpression>())
            e->sanitize();
        else if (auto e = expression.as<FilterHTTPMethodExpression>())
            e->sanitize();
        else if (auto e = expression.as<FilterPairExpression>())
            e->sanitize();
    }
    const auto& criteria = rule_->criteria();
    for (size_t row = 0; row < criteria.size(); ++row) {
        const QString problem = criterionProblem(*criteria[row]);
        if (problem.isEmpty())
            continue;
        lastMessage_ = QStringLiteral("Row %1: %2 Correct it or turn the row off.").arg(row + 1).arg(problem);
        return SaveStep::invalid;
    }
    const FilterSaveOutcome outcome = saver ? saver(rule_) : FilterSaveOutcome::success();
    lastMessage_ = outcome.message;
    if (!outcome.stored)
        return SaveStep::failed;
    response_ = FilterEditorResponse::ok;
    return SaveStep::saved;
}

bool FilterEditorModel::needsCloseConfirmation() const
{
    return response_ == FilterEditorResponse::cancel && hasUnsavedChanges();
}

} // namespace vardun
