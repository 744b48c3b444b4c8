#pragma once

// Inspectors that record what the flows pane asks of them, and the wire
// forms of flows of each kind.

#include "hosting/InspectorChoice.h"
#include "hosting/InspectorHosting.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vardun::testing {

namespace Ids = InspectorIdentifiers;

inline const std::string webSocketUpgradeRequest =
    "GET /chat HTTP/1.1\r\nHost: example.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
inline const std::string eventStreamResponse = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

struct InspectorLog {
    int made = 0;
    int resets = 0;
    std::vector<std::vector<std::shared_ptr<Flow>>> inspected;
    // Runs when the inspector is given its flows (what may happen meanwhile).
    std::function<void()> onInspect;
};

class RecordingInspector final : public PrimaryInspection {
public:
    explicit RecordingInspector(InspectorLog& log) : log_(log) {}
    QWidget* view() override { return view_.get(); }
    void reset() override { ++log_.resets; }
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override
    {
        log_.inspected.push_back(flows);
        if (log_.onInspect)
            log_.onInspect();
    }

private:
    InspectorLog& log_;
    std::unique_ptr<QWidget> view_ = std::make_unique<QWidget>();
};

class RecordingInspectorStates final : public PrimaryInspectorFactory {
public:
    std::unique_ptr<PrimaryInspection> makePrimaryInspector(const QString& id, InspectorLayoutSurface surface) override
    {
        EXPECT_EQ(surface, InspectorLayoutSurface::mainWindow);
        if (id == QLatin1String(Ids::noSelection))
            return nullptr;
        ++logs[id].made;
        return std::make_unique<RecordingInspector>(logs[id]);
    }
    std::map<QString, InspectorLog> logs;
};

} // namespace vardun::testing
