#pragma once

namespace vardun::testing {

// Editor pages run as the program runs them, in every test of a program
// that links this: in one renderer, started by the warmed-up page before the
// first test and kept until the tests end. Each test's first editor
// would otherwise start a renderer of its own, which on a busy machine takes
// longer than the editor waits for its page before asking "The editor is
// taking longer than expected to load". Returns once the page kept warm has
// started (the first viewer made then takes it, and the next is warmed);
// call it in the SetUp of a fixture that shows an editor. The editor's waits
// for its pages then last kPatientLimit (TestSupport.h): no question comes
// of a loaded machine.
void keepEditorRendererRunning();

} // namespace vardun::testing
