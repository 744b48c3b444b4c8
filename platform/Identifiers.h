#pragma once

namespace vardun::platform {

inline constexpr const char* kApplicationIdentifier = "com.vardunapp.Vardun";
inline constexpr const char* kHelperIdentifier = "com.vardunapp.Vardun.Helper";

} // namespace vardun::platform
