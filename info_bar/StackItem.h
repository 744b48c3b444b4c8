#pragma once

// The sections of the one-flow overview: what the stack needs of a
// section's body (its category, title, expand and collapse) and what it
// asks of its presentation (reset, whether to show it, present a flow).

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace vardun {

class Flow;

enum class StackItemCategory { general = 0, payloadSize = 1, timing = 2, webSocket = 3 };

class MetadataPresentation {
public:
    virtual ~MetadataPresentation() = default;
    // Stops timers and subscriptions and forgets the flow.
    virtual void reset() = 0;
    // Nothing leaves the section as it is; false hides it, true shows it.
    virtual std::optional<bool> shouldDisplay(const Flow& flow) = 0;
    virtual void present(const std::shared_ptr<Flow>& flow) = 0;
};

// The base of every section body. Collapsing hides the body; expanding
// shows it again.
class StackItemBodyViewController : public QWidget, public MetadataPresentation {
    Q_OBJECT

public:
    explicit StackItemBodyViewController(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual StackItemCategory category() const = 0;
    virtual QString sectionTitle() const { return {}; }

    void expand() { setVisible(true); }
    void collapse() { setVisible(false); }

signals:
    // The title changed while a flow was shown; the header follows at once.
    void sectionTitleChanged();
};

} // namespace vardun
