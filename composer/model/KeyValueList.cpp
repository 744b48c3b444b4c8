#include "composer/model/KeyValueList.h"

namespace vardun {

namespace {

// White space at both ends, line breaks kept: a header key ending in a line
// break is refused at send, not quietly repaired.
QString trimmedOfSpaces(const QString& text)
{
    const auto isSpace = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text.at(start)))
        ++start;
    while (end > start && isSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

KeyValueList::KeyValueList(KeyTrimming trimming, QObject* parent) : QObject(parent), trimming_(trimming)
{
    models_.push_back(std::make_shared<KeyValueItem>());
}

void KeyValueList::setModels(KeyValueItems models)
{
    if (models.empty() || !models.back()->isBlank())
        models.push_back(std::make_shared<KeyValueItem>());
    models_ = std::move(models);
    emit rowsReset();
}

void KeyValueList::setKey(int index, const QString& key)
{
    if (index < 0 || index >= static_cast<int>(models_.size()))
        return;
    models_[index]->setKey(key);
    grow(index);
}

void KeyValueList::setValue(int index, const QString& value)
{
    if (index < 0 || index >= static_cast<int>(models_.size()))
        return;
    models_[index]->setValue(value);
    grow(index);
}

void KeyValueList::setEnabled(int index, bool enabled)
{
    if (index < 0 || isTrailing(index) || index >= static_cast<int>(models_.size())
        || models_[index]->isEnabled() == enabled)
        return;
    models_[index]->setEnabled(enabled);
    emit rowEnabledChanged(index);
}

void KeyValueList::grow(int index)
{
    const auto& row = models_[index];
    if (!isTrailing(index) || (row->key().isEmpty() && row->value().isEmpty()))
        return;
    row->setEnabled(true);
    emit rowEnabledChanged(index);
    models_.push_back(std::make_shared<KeyValueItem>());
    emit rowInserted(index + 1);
}

void KeyValueList::remove(int index)
{
    if (index < 0 || isTrailing(index) || index >= static_cast<int>(models_.size()))
        return;
    models_.erase(models_.begin() + index);
    emit rowRemoved(index);
}

void KeyValueList::move(int from, int to)
{
    const int count = static_cast<int>(models_.size());
    if (from < 0 || from >= count - 1 || to < 0)
        return;
    to = std::min(to, count - 1);
    if (from == to)
        return;
    auto row = models_[from];
    models_.erase(models_.begin() + from);
    const int target = from < to ? to - 1 : to;
    models_.insert(models_.begin() + target, std::move(row));
    if (target != from)
        emit rowMoved(from, target);
}

void KeyValueList::load(const KeyValueItems& rows)
{
    KeyValueItems copies;
    copies.reserve(rows.size());
    for (const auto& row : rows)
        copies.push_back(row->copy());
    setModels(std::move(copies));
}

KeyValueItems KeyValueList::committedRows()
{
    KeyValueItems rows;
    for (const auto& row : models_) {
        if (trimming_ == KeyTrimming::spaces)
            row->setKey(trimmedOfSpaces(row->key()));
        if (row->isEnabled() && !row->key().isEmpty())
            rows.push_back(row->copy());
    }
    return rows;
}

} // namespace vardun

#include "moc_KeyValueList.cpp"
