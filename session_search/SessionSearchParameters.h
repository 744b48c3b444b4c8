#pragma once

// The ten options of a session search window. Each starts from its
// preference and is written back on every assignment; a window keeps its
// own values afterwards (a window made later starts from the last written).

#include "session_search/model/SessionSearchManager.h"

#include <QObject>

#include <array>

namespace vardun {

template <class T>
class SettingsKey;

class SessionSearchParameters final : public QObject {
    Q_OBJECT

public:
    enum Option {
        matchCase,
        matchWord,
        useRegularExpression,
        filteredOnly,
        inRequestURL,
        inRequestHeader,
        inRequestBody,
        inResponseHeader,
        inResponseBody,
        inWebSocket,
    };
    static constexpr int optionCount = 10;

    explicit SessionSearchParameters(QObject* parent = nullptr);

    bool value(Option option) const { return values_[option]; }
    // Writes the preference every time; tells the listeners only of a change.
    void setValue(Option option, bool value);

    // What the engine searches with (filteredOnly is the window's to resolve).
    SessionSearchOptions options() const;
    // The scope option an `in…` option stands for; none for the others.
    static FlowSearchScope scopeOf(Option option);
    static const SettingsKey<bool>& key(Option option);

signals:
    void changed(SessionSearchParameters::Option option);

private:
    std::array<bool, optionCount> values_ {};
};

} // namespace vardun
