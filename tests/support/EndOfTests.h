#pragma once

#include <functional>

namespace vardun::testing {

// Work for the end of main, once the tests have run and before the
// program's statics are destroyed: stopping the engine's threads, which
// would otherwise run on into objects already gone. The tests' main() calls
// runEndOfTestsWork(); each piece runs once, last registered first.
void atEndOfTests(std::function<void()> work);
void runEndOfTestsWork();

} // namespace vardun::testing
