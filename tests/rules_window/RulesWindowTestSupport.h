#pragma once

// The rules window's dialogs answered by the test, in the order asked.

#include "rules_window/RulesPrompter.h"
#include "rules_window/model/AddProfileSheetModel.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace vardun::testing {

inline constexpr int kFirstButton = Alert::firstButtonReturn;

// The application's own questions (the editor page's "taking longer than
// expected" on a busy machine) answered with their first button: go on
// waiting. Handed to the windows and panes the tests make.
class ContinuingAlerts final : public AlertPresenter {
public:
    int runModal(const Alert&) override { return Alert::firstButtonReturn; }
};

class ScriptedPrompter final : public RulesPrompter {
public:
    ScriptedPrompter() { RulesPrompter::setShared(this); }
    ~ScriptedPrompter() override { RulesPrompter::setShared(nullptr); }

    void beginSheet(const Alert& alert, QWidget& window, std::function<void(int)> completion) override
    {
        alerts.push_back(alert);
        windows.push_back(&window);
        if (whileShown)
            whileShown(alert);
        if (answers.empty()) {
            // A question nobody scripted gets its last button (Cancel,
            // Close) unless questions are held; a notice stays open.
            if (alert.buttons.size() > 1 && !holdQuestions) {
                completion(Alert::firstButtonReturn + int(alert.buttons.size()) - 1);
                return;
            }
            pending.push_back(std::move(completion));
            return;
        }
        const int answer = answers.front();
        answers.pop_front();
        completion(answer);
    }
    void beginNamePrompt(const RulesNamePrompt& prompt, QWidget& window,
                         std::function<void(int, const QString&)> completion) override
    {
        prompts.push_back(prompt);
        windows.push_back(&window);
        if (names.empty()) {
            completion(Alert::firstButtonReturn + 1, prompt.text);
            return;
        }
        auto [response, text] = names.front();
        names.pop_front();
        completion(response, text);
    }

    void beginAddProfileSheet(std::shared_ptr<AddProfileSheetModel> model, const QStringList& profileNames,
                              QWidget& window, std::function<void(int)> completion) override
    {
        sheetProfileNames.push_back(profileNames);
        windows.push_back(&window);
        if (fillSheet)
            completion(fillSheet(*model));
        else
            completion(0);
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const Alert& alert : alerts)
            texts.append(alert.messageText);
        return texts;
    }

    std::vector<Alert> alerts;
    std::vector<RulesNamePrompt> prompts;
    std::vector<QWidget*> windows;
    std::deque<int> answers;
    std::deque<std::pair<int, QString>> names;
    std::vector<std::function<void(int)>> pending;
    std::function<void(const Alert&)> whileShown;
    // Unscripted questions stay open (in `pending`) too.
    bool holdQuestions = false;
    std::vector<QStringList> sheetProfileNames;
    // Fills the add-profile sheet and answers it; none: cancelled.
    std::function<int(AddProfileSheetModel&)> fillSheet;
};

} // namespace vardun::testing
