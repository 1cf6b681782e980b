#include "engine/os/os.h"
#include "engine/rollback.h"
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { SUCCEED(); }
