#pragma once

// "No Selection", shown by the message and event details while nothing is
// selected in their lists.

#include "ui_common/EmptyStatePlaceholder.h"

namespace vardun {

class WebSocketNoSelectionPlaceholder : public EmptyStateViewController {
    Q_OBJECT

public:
    explicit WebSocketNoSelectionPlaceholder(QWidget* parent = nullptr);
};

} // namespace vardun
