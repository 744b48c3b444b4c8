#pragma once

// Message inspectors whose tabs record what they are given, and flows of
// each message kind.

#include "core/flows/Flow.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageInspection.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/RequestResponseInspectors.h"
#include "tests/core/CoreTestSupport.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vardun::testing {

inline std::string withBody(const std::string& head, const std::string& body)
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct TabLog {
    int made = 0;
    int resets = 0;
    int clears = 0;
    std::vector<std::shared_ptr<Message>> inspected;
    MessageInspectionContext context;
};

class RecordingTab final : public MessageInspection {
public:
    RecordingTab(TabLog& log, bool withAccessory) : log_(log)
    {
        if (withAccessory)
            accessory_ = std::make_unique<QWidget>();
    }
    QWidget* view() override { return view_.get(); }
    QWidget* accessoryView() override { return accessory_.get(); }
    void reset() override { ++log_.resets; }
    void clearContent() override { ++log_.clears; }
    void inspect(const std::shared_ptr<Message>& message) override { log_.inspected.push_back(message); }

private:
    TabLog& log_;
    std::unique_ptr<QWidget> view_ = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> accessory_;
};

// The body tabs are the text, hex, image, multipart, JSON and form tabs;
// the Hex tab has an accessory.
template <class Base>
class Recording final : public Base {
public:
    Recording(InspectorStates& states, MessageInspectorLayoutMode mode = MessageInspectorLayoutMode::standalone)
        : Base(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states, mode)
    {
    }

    mutable std::map<QString, TabLog> tabs;

    TabLog& tab(const InspectorIdentifier& identifier) { return tabs[identifier.rawValue()]; }

    // Picks the tab as a click on its segment does.
    void pick(const InspectorIdentifier& identifier)
    {
        this->navigationBarController()->setSelectedItem(QVariant(identifier.rawValue()));
        this->navigationControlControllerDidSelect(*this->navigationBarController(), navigationItem(identifier));
    }

    // The segments' labels.
    QStringList titles() const
    {
        QStringList result;
        for (const NavigationItem& item : this->navigationBarController()->items())
            result << item.title();
        return result;
    }
    QString selectedTitle() const
    {
        const auto& selected = this->navigationBarController()->selectedItem();
        return selected ? selected->title() : QString();
    }

protected:
    std::unique_ptr<MessageInspection> makeTabInspector(const InspectorIdentifier& identifier,
                                                        const MessageInspectionContext& context) const override
    {
        TabLog& log = tabs[identifier.rawValue()];
        ++log.made;
        log.context = context;
        return std::make_unique<RecordingTab>(log, identifier == InspectorIdentifier::messageHex());
    }
    // Every tab has its class here.
    bool offersTab(const InspectorIdentifier&) const override { return true; }
    bool tabRequiresBody(const InspectorIdentifier& identifier) const override
    {
        using I = InspectorIdentifier;
        for (const InspectorIdentifier& body :
             {I::messageText(), I::messageHex(), I::messageImage(), I::multipart(), I::json(), I::form()}) {
            if (body == identifier)
                return true;
        }
        return false;
    }
};

using RecordingRequestInspector = Recording<RequestInspector>;
using RecordingResponseInspector = Recording<ResponseInspector>;

} // namespace vardun::testing
