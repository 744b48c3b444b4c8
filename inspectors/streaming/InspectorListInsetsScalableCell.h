#pragma once

// The list cells of the streaming inspectors: their horizontal insets grow
// with the table font (the factor of the list style).

namespace vardun {

class InspectorListInsetsScalableCell {
public:
    virtual ~InspectorListInsetsScalableCell() = default;
    virtual double insetsScale() const = 0;
    virtual void setInsetsScale(double scale) = 0;
};

} // namespace vardun
