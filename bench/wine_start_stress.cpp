// Starts the engine over and over from several threads, the way the engine
// tests start it (engine/tests/run_engine.h), and prints every start that
// fails with the runner's message: the system's error code and what the
// child wrote. bench/wine-start-stress runs several of these at once.
//   wine_start_stress.exe <threads> <starts per thread>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/run_engine.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  const int starts = argc > 2 ? std::atoi(argv[2]) : 100;
  std::atomic<int> done{0}, failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < starts; ++i) {
        const ULONGLONG began = GetTickCount64();
        // An unknown subcommand: the engine starts, answers with one error
        // line and exit code 1, and does nothing else.
        const ArcRun run = RunArc({"--stress-start"});
        ++done;
        if (run.exitCode == 1 && run.out.find("Unknown subcommand") != std::string::npos) continue;
        ++failures;
        std::fprintf(stderr, "FAIL pid=%lu thread=%d start=%d after %llu ms: exit %d, out [%s], err [%s]\n",
                     GetCurrentProcessId(), t, i, GetTickCount64() - began, run.exitCode, run.out.c_str(),
                     run.err.c_str());
        std::fflush(stderr);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  std::printf("starts=%d failures=%d\n", done.load(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}
