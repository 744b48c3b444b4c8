#pragma once

// Alerts answered by the test, and a session window manager over a session
// manager that the test feeds, for the shell's window tests.

#include "sessions/SessionManager.h"
#include "foundation/alerts/Alert.h"
#include "app/SessionWindowManager.h"
#include "session_window/SessionWindowController.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace vardun::testing {

// Records every alert. Modal alerts answer from `modalAnswers`, else with
// their last button; sheets wait for answerSheet() unless `sheetsAnswerAtOnce`.
class FakeAlerts final : public AlertPresenter {
public:
    struct Sheet {
        Alert alert;
        QObject* window;
        std::function<void(AlertResult)> completion;
    };

    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        if (whenShown)
            whenShown(alert);
        if (modalAnswers.empty())
            return Alert::firstButtonReturn + std::max<int>(0, static_cast<int>(alert.buttons.size()) - 1);
        const int answer = modalAnswers.front();
        modalAnswers.pop_front();
        return answer;
    }
    void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion) override
    {
        shown.push_back(alert);
        if (sheetsAnswerAtOnce) {
            completion(nextSheetAnswer());
            return;
        }
        pending.push_back({alert, window, std::move(completion)});
    }
    // Ends the oldest sheet still up, or the one on `window`.
    void answerSheet(AlertResult result, QObject* window = nullptr)
    {
        auto sheet = std::find_if(pending.begin(), pending.end(),
                                  [&](const Sheet& s) { return !window || s.window == window; });
        ASSERT_NE(sheet, pending.end());
        auto completion = std::move(sheet->completion);
        pending.erase(sheet);
        completion(result);
    }
    AlertResult nextSheetAnswer()
    {
        if (sheetAnswers.empty())
            return {Alert::firstButtonReturn + 1, false};
        const AlertResult answer = sheetAnswers.front();
        sheetAnswers.pop_front();
        return answer;
    }

    std::vector<Alert> shown;
    // Called as a modal alert shows, for what a test checks at that moment.
    std::function<void(const Alert&)> whenShown;
    std::deque<int> modalAnswers;
    std::deque<Sheet> pending;
    bool sheetsAnswerAtOnce = false;
    std::deque<AlertResult> sheetAnswers;
};

constexpr AlertResult kSave {Alert::firstButtonReturn, false};
constexpr AlertResult kDontSave {Alert::firstButtonReturn + 1, false};
constexpr AlertResult kCancel {Alert::firstButtonReturn + 2, false};

// Settings in memory, alerts answered by the test, the engine's recording
// switch recorded, and a window manager over a session manager of its own.
class ShellWindowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        services.setRecordingEnabled = [this](bool on) { recording.push_back(on); };
        services.chooseSavePath = [this](QWidget*, const FilePanelOptions& options,
                                         std::function<void(std::optional<QString>)> done) {
            // The panel owns its accessory view.
            delete options.accessory;
            done(archivePathChoice);
        };
        sessionManager = std::make_unique<SessionManager>(events.publisher(), scheduler);
        manager = std::make_unique<SessionWindowManager>(*sessionManager, services);
    }
    void TearDown() override
    {
        manager.reset();
        settle();
        sessionManager.reset();
        SettingsTest::TearDown();
    }

    // Runs what the windows deferred (closes, deletions).
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // A session with a captured flow, so that it needs saving.
    std::shared_ptr<Session> unsavedSession()
    {
        auto session = sessionManager->newSession();
        session->appendFlow(makeTestFlow().flow);
        return session;
    }
    SessionWindowController* open(const std::shared_ptr<Session>& session, QWidget* target = nullptr,
                                  bool asTab = false)
    {
        auto* controller = manager->openWindow(session, target, asTab, nullptr);
        settle();
        return controller;
    }

    FakeAlerts alerts;
    // The windows' services, which the manager hands to every window; their
    // alerts are the test's.
    SessionWindowServices services {alerts};
    std::vector<bool> recording;
    std::optional<QString> archivePathChoice;
    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> sessionManager;
    std::unique_ptr<SessionWindowManager> manager;
};

} // namespace vardun::testing
