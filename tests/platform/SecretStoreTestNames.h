#pragma once

namespace vardun::platform::secretstoretest {

// The service the application keeps its secrets under.
inline constexpr const char* kService = "com.vardunapp.Vardun";

} // namespace vardun::platform::secretstoretest
