#include "session_search/SessionSearchParameters.h"

#include "hosting/SessionWindowDefinitions.h"

namespace vardun {

SessionSearchParameters::SessionSearchParameters(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < optionCount; ++i)
        values_[i] = key(static_cast<Option>(i)).get();
}

const SettingsKey<bool>& SessionSearchParameters::key(Option option)
{
    using K = SessionWindowKeys;
    switch (option) {
    case matchCase:
        return K::sessionSearchMatchCase();
    case matchWord:
        return K::sessionSearchMatchWord();
    case useRegularExpression:
        return K::sessionSearchUseRegex();
    case filteredOnly:
        return K::sessionSearchFilteredOnly();
    case inRequestURL:
        return K::sessionSearchInRequestURL();
    case inRequestHeader:
        return K::sessionSearchInRequestHeader();
    case inRequestBody:
        return K::sessionSearchInRequestBody();
    case inResponseHeader:
        return K::sessionSearchInResponseHeader();
    case inResponseBody:
        return K::sessionSearchInResponseBody();
    case inWebSocket:
        return K::sessionSearchInWebSocket();
    }
    return K::sessionSearchMatchCase();
}

void SessionSearchParameters::setValue(Option option, bool value)
{
    key(option).set(value);
    if (values_[option] == value)
        return;
    values_[option] = value;
    emit changed(option);
}

FlowSearchScope SessionSearchParameters::scopeOf(Option option)
{
    switch (option) {
    case inRequestURL:
        return FlowSearchScope::url;
    case inRequestHeader:
        return FlowSearchScope::requestHeader;
    case inRequestBody:
        return FlowSearchScope::requestBody;
    case inResponseHeader:
        return FlowSearchScope::responseHeader;
    case inResponseBody:
        return FlowSearchScope::responseBody;
    case inWebSocket:
        return FlowSearchScope::webSocket;
    default:
        return FlowSearchScope();
    }
}

SessionSearchOptions SessionSearchParameters::options() const
{
    SessionSearchOptions out {values_[matchCase], values_[matchWord], values_[useRegularExpression], {}};
    for (int i = inRequestURL; i <= inWebSocket; ++i) {
        if (values_[i])
            out.scope.insert(scopeOf(static_cast<Option>(i)));
    }
    return out;
}

} // namespace vardun

#include "moc_SessionSearchParameters.cpp"
