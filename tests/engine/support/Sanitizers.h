#pragma once

// OSTRA_TEST_ADDRESS_SANITIZER: the build runs under AddressSanitizer.
// Clang names it only through __has_feature, GCC only through its macro.
#if defined(__SANITIZE_ADDRESS__)
#define OSTRA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_TEST_ADDRESS_SANITIZER 1
#endif
#endif
