#pragma once

// The cells of the streaming inspectors' lists: their horizontal insets grow
// with the table font (the list style's scale), each inset rounded to a
// whole pixel.

namespace vardun {

class InspectorListInsetsScalableCell {
public:
    virtual ~InspectorListInsetsScalableCell() = default;

    virtual double insetsScale() const = 0;
    virtual void setInsetsScale(double scale) = 0;
};

} // namespace vardun
