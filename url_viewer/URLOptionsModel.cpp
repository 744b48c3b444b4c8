#include "url_viewer/URLOptionsModel.h"

#include "url_viewer/URLViewerKeys.h"

#include <cmath>

namespace vardun {

namespace {

template <class T>
void assign(URLOptionsModel& model, T& field, const T& value, const SettingsKey<T>& key)
{
    key.set(value);
    if (field == value)
        return;
    field = value;
    emit model.changed();
}

} // namespace

URLOptionsModel::URLOptionsModel(QObject* parent)
    : QObject(parent)
    , highlighting_(URLViewerKeys::urlViewerHighlightEnabled().get())
    , fontSize_(clampedFontSize(URLViewerKeys::urlViewerFontSize().get()))
    , floatingWindow_(URLViewerKeys::urlViewerFloatingWindowEnabled().get())
    , querySorting_(URLViewerKeys::urlViewerSortQueryEnabled().get())
    , percentDecoding_(URLViewerKeys::urlViewerPercentDecodingEnabled().get())
{
}

double URLOptionsModel::clampedFontSize(double value)
{
    // A size that is no number is the default; the key never holds one.
    if (!std::isfinite(value))
        return URLViewerKeys::urlViewerFontSize().defaultValue();
    if (value <= minimumFontSize)
        return minimumFontSize;
    if (value > maximumFontSize)
        return maximumFontSize;
    return value;
}

void URLOptionsModel::setHighlightingEnabled(bool value)
{
    assign(*this, highlighting_, value, URLViewerKeys::urlViewerHighlightEnabled());
}

void URLOptionsModel::setFontSize(double value)
{
    assign(*this, fontSize_, clampedFontSize(value), URLViewerKeys::urlViewerFontSize());
}

void URLOptionsModel::setFloatingWindowEnabled(bool value)
{
    assign(*this, floatingWindow_, value, URLViewerKeys::urlViewerFloatingWindowEnabled());
}

void URLOptionsModel::setQuerySortingEnabled(bool value)
{
    assign(*this, querySorting_, value, URLViewerKeys::urlViewerSortQueryEnabled());
}

void URLOptionsModel::setPercentDecodingEnabled(bool value)
{
    assign(*this, percentDecoding_, value, URLViewerKeys::urlViewerPercentDecodingEnabled());
}

} // namespace vardun

#include "moc_URLOptionsModel.cpp"
