#pragma once
// Moved to the shared test helpers; this name stays until its includes are
// changed to "testlib/BoxAnswer.h".
#include "testlib/BoxAnswer.h"
