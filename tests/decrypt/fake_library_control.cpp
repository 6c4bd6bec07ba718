#include "fake_library_control.h"

// Exported by the test programs (ENABLE_EXPORTS) so that the test library can find it.
FakeLibraryControl* kb_fake_library_control = nullptr;
