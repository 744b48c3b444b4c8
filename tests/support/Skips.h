#pragma once

// The kinds of skip, for every test program (Qt-free: the engine's tests
// include it too). runAllTests() (TestSupport.h) says each skip and judges it.

#include <initializer_list>
#include <string>

namespace vardun::testing {

// Every skip says its kind first, and the test command (scripts/test.sh,
// which sets VARDUN_TOOLS_INSTALLED once scripts/install-deps.sh has run)
// fails on any skip but one by design:
// - VARDUN_SKIP_NOT_INSTALLED() << "certutil": a program the test needs is
//   missing, which install-deps.sh installs; the real peers' tests (the
//   keyring, NSS, a browser) would stop running unseen.
// - VARDUN_SKIP_BY_DESIGN() << why: this machine or this run cannot do what
//   the test needs (fewer hardware threads than it compares, a child
//   process's probe run alone, no journal to read).
inline constexpr const char* kNotInstalledSkip = "not installed: ";
inline constexpr const char* kByDesignSkip = "by design: ";
#define VARDUN_SKIP_NOT_INSTALLED() GTEST_SKIP() << ::vardun::testing::kNotInstalledSkip
#define VARDUN_SKIP_BY_DESIGN() GTEST_SKIP() << ::vardun::testing::kByDesignSkip

// Of the programs `names`, those not found on the PATH (or, named with a
// slash, not there), joined with ", "; empty when all are there.
std::string notInstalled(std::initializer_list<std::string> names);

} // namespace vardun::testing
