// encprobe: which ZIP encryption kinds this build's archive library accepts.
// Nothing is written; each kind is tried on a fresh writer.
#include "engine/arc_main.h"

#include "engine/events.h"

#include <archive.h>

#include <cstdio>
#include <string>

int RunEncryptionProbe() {
  static const char* const kWords[] = {"aes256", "aes128", "zipcrypt", "traditional"};
  for (const char* word : kWords) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    std::string option = std::string("zip:encryption=") + word;
    bool ok = archive_write_set_options(writer, option.c_str()) == ARCHIVE_OK;
    const char* error = archive_error_string(writer);
    std::string line = ProbeLine(word, ok, error != nullptr ? error : "");
    archive_write_free(writer);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}
