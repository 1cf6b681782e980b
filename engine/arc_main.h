#pragma once
#include <string>
#include <vector>

// Runs one engine invocation over UTF-8 arguments (program name first) and
// returns the process exit code: 0 done, 1 error, 130 interrupted.
int ArcMain(const std::vector<std::string>& args);
