// The parts of the OS layer that are the same on both builds: the wide to
// UTF-8 conversion and the fault seam.
#include "engine/os/os.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    char32_t unit = static_cast<char32_t>(text[k]);
    if constexpr (sizeof(wchar_t) == 2) unit &= 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (k + 1 < text.size()) {
        char32_t next = static_cast<char32_t>(text[k + 1]) & 0xFFFF;
        if (sizeof(wchar_t) == 2 && next >= 0xDC00 && next <= 0xDFFF) {
          AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++k;
          continue;
        }
      }
      AppendUtf8(out, kReplacement);
    } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit > 0x10FFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  return WideToUtf8(std::wstring_view(text));
}

namespace os {

bool IsDiskFullErrno(int code) {
#ifdef EDQUOT
  if (code == EDQUOT) return true;
#endif
  return code == ENOSPC;
}

namespace {

struct FaultEntry {
  std::string step;
  long long when = 0;
  bool interrupt = false;
  std::string awaited;  // "await=<path>": the call goes on once this exists
  bool tells = false;   // "hold=<path>": it first makes "<path>.held" to say it is there
};

struct FaultPlan {
  std::mutex lock;
  bool loaded = false;
  std::vector<FaultEntry> entries;
  std::vector<std::pair<std::string, long long>> counts;
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

std::vector<FaultEntry> ParsePlan(const std::string& text) {
  std::vector<FaultEntry> entries;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    std::size_t colon = item.find(':');
    if (colon != std::string::npos && colon > 0) {
      FaultEntry entry;
      entry.step = item.substr(0, colon);
      std::string rest = item.substr(colon + 1);
      std::size_t second = rest.find(':');
      entry.when = std::atoll(rest.substr(0, second).c_str());
      const std::string kind = second == std::string::npos ? std::string() : rest.substr(second + 1);
      entry.interrupt = kind == "interrupt";
      if (kind.rfind("await=", 0) == 0) entry.awaited = kind.substr(6);
      if (kind.rfind("hold=", 0) == 0) {
        entry.awaited = kind.substr(5);
        entry.tells = true;
      }
      if (entry.when > 0) entries.push_back(entry);
    }
    start = end + 1;
  }
  return entries;
}

}  // namespace

void SetFaultPlan(const std::string& plan) {
  FaultPlan& p = Plan();
  std::lock_guard<std::mutex> hold(p.lock);
  p.loaded = true;
  p.entries = ParsePlan(plan);
  p.counts.clear();
}

bool FaultHit(std::string_view step) {
  FaultPlan& p = Plan();
  bool interrupt = false;
  bool tells = false;
  std::string awaited;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.loaded) {
      p.loaded = true;
      const char* env = std::getenv("QB_ARC_TEST_FAIL");
      if (env != nullptr) p.entries = ParsePlan(env);
    }
    if (p.entries.empty()) return false;
    long long count = 0;
    bool found = false;
    for (auto& [name, seen] : p.counts) {
      if (name == step) {
        count = ++seen;
        found = true;
        break;
      }
    }
    if (!found) {
      p.counts.emplace_back(std::string(step), 1);
      count = 1;
    }
    bool hit = false;
    for (const FaultEntry& entry : p.entries) {
      if (entry.step == step && entry.when == count) {
        hit = true;
        interrupt = entry.interrupt;
        awaited = entry.awaited;
        tells = entry.tells;
        break;
      }
    }
    if (!hit) return false;
  }
  if (interrupt) SimulateInterrupt();
  if (!awaited.empty()) {
    // The test's handshake: it makes the file once it has done what has to
    // happen at this point of the run. With "hold=" the run says first that
    // it has come this far, so the test acts only while the run stands still
    // (not while it may still hold a file it made before this point).
    if (tells) {
      if (std::FILE* said = std::fopen((awaited + ".held").c_str(), "wb")) std::fclose(said);
    }
    while (KindOfPath(awaited) == PathKind::Missing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
  return true;
}

}  // namespace os
