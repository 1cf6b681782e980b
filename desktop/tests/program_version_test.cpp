/*
 * Pins the version string, so raising the version means changing it here.
 */
#include "desktop/jobs/program_version.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgramVersion, IsTheProjectVersion) { EXPECT_EQ(std::string(qbzip::ProgramVersion()), "0.11.14"); }
