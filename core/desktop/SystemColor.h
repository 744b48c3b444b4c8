#pragma once

namespace vardun {

// The desktop's named accent colours that the models choose between; the
// window layer maps each to the palette in use.
enum class SystemColor { green, mint, red, purple, gray, orange };

} // namespace vardun
