#pragma once

// The content of the URL viewer's options popup: "Keep on Top" (only where
// the window offers it), then the two display switches. The switches write
// the window's model at once; the callbacks hear of changes made here, not
// of the values the view starts with.

#include <QWidget>

#include <functional>

class QCheckBox;

namespace vardun {

class URLOptionsModel;

class URLOptionsView final : public QWidget {
public:
    URLOptionsView(URLOptionsModel& model, bool allowsFloatingWindow, std::function<void(bool)> onFloatingChanged,
                   std::function<void()> onDisplayOptionsChanged, QWidget* parent = nullptr);

    // Null when the window does not offer it.
    QCheckBox* keepOnTopToggle() const { return keepOnTop_; }
    QCheckBox* sortQueryToggle() const { return sortQuery_; }
    QCheckBox* percentDecodingToggle() const { return percentDecoding_; }

private:
    QCheckBox* keepOnTop_ = nullptr;
    QCheckBox* sortQuery_ = nullptr;
    QCheckBox* percentDecoding_ = nullptr;
};

} // namespace vardun
