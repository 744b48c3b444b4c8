#pragma once

namespace vardun::platform {

inline constexpr const char* kApplicationIdentifier = "com.vardunapp.Vardun";
inline constexpr const char* kHelperIdentifier = "com.vardunapp.Vardun.Helper";

// The MIME types of the files Vardun opens, as its shared-mime-info package
// (app/desktop/com.vardunapp.Vardun.mime.xml) defines them.
inline constexpr const char* kSessionArchiveMimeType = "application/x-vardun-session";
inline constexpr const char* kHARMimeType = "application/x-har";

} // namespace vardun::platform
