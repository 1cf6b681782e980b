// Many threads making the process's first catalogue call at once (QB_LANG=fr):
// the state is built and the language chosen exactly once, and every thread
// gets the same cache entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "catalogue/translator.h"

namespace {

TEST(FirstCall, ThreadsRacingIntoAFreshCatalogueAgree) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<const wchar_t*> wide(kThreads, nullptr);
  std::vector<const char*> narrow(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      wide[t] = Translate(L"확인");
      narrow[t] = TranslateUtf8("첫 줄\n둘째 줄");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_STREQ(LanguageCode(), "fr");
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wide[t], wide[0]);
    EXPECT_STREQ(narrow[t], "Première ligne\nDeuxième ligne");
  }
  EXPECT_STREQ(wide[0], L"OK");
  EXPECT_EQ(MissCount(), 0);
}

}  // namespace
