/* Run under Wine by build-win-deps against the freshly built stack: every
   filter and the encrypted and digest-bearing formats round-trip in memory,
   and no read filter falls back to an external program. */
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <string.h>

/* Packs one 12-byte file into memory with libarchive, reads it back and compares it, for a list of
   formats and filters. write_one leaves its archive in the static buf and returns the length, and
   roundtrip reads it from there at once, since the next write overwrites it. main first searches
   the version details for the expected libraries, then ORs each failure into one flag, which
   becomes the exit code: 0 when all passed, 1 otherwise. */
static char buf[1 << 20];

static size_t write_one(const char *format, int filter, const char *options, const char *password) {
  size_t used = 0;
  struct archive *w = archive_write_new();
  /* The chain stops at the first step that fails, so the message belongs to that step. A mere
     ARCHIVE_WARN counts as failure too. */
  if (archive_write_set_format_by_name(w, format) != ARCHIVE_OK ||
      archive_write_add_filter(w, filter) != ARCHIVE_OK ||
      (options && archive_write_set_options(w, options) != ARCHIVE_OK) ||
      (password && archive_write_set_passphrase(w, password) != ARCHIVE_OK) ||
      archive_write_open_memory(w, buf, sizeof buf, &used) != ARCHIVE_OK) {
    printf("%s/%d: %s\n", format, filter, archive_error_string(w));
    return 0;
  }
  struct archive_entry *e = archive_entry_new();
  archive_entry_set_pathname(e, "a.txt");
  /* Must equal the bytes written below: 11 characters and the newline. */
  archive_entry_set_size(e, 12);
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_write_header(w, e);
  archive_write_data(w, "hello world\n", 12);
  archive_entry_free(e);
  /* Closing flushes the filter and the format's trailer, so the length is complete only
     afterwards. */
  if (archive_write_close(w) != ARCHIVE_OK) {
    printf("%s/%d close: %s\n", format, filter, archive_error_string(w));
    used = 0;
  }
  archive_write_free(w);
  /* Ends text output so that main can search it with strstr; a full buffer gives up its last byte. */
  buf[used < sizeof buf ? used : sizeof buf - 1] = 0;
  return used;
}

static int roundtrip(const char *format, int filter, const char *options, const char *password) {
  size_t used = write_one(format, filter, options, password);
  if (used == 0) return 1;
  int bad = 0;

  struct archive *r = archive_read_new();
  archive_read_support_format_all(r);
  if (archive_read_support_filter_all(r) != ARCHIVE_OK) {
    printf("read filters: %s\n", archive_error_string(r));
    bad = 1;
  }
  if (password) archive_read_add_passphrase(r, password);
  char out[16] = {0};
  struct archive_entry *re;
  /* Asks for 16 bytes although 12 are expected, so an entry that came back longer is caught as
     well. */
  if (archive_read_open_memory(r, buf, used) != ARCHIVE_OK ||
      archive_read_next_header(r, &re) != ARCHIVE_OK ||
      archive_read_data(r, out, sizeof out) != 12 || memcmp(out, "hello world\n", 12) != 0) {
    printf("%s/%d read back: %s\n", format, filter, archive_error_string(r));
    bad = 1;
  }
  archive_read_free(r);
  return bad;
}

int main(void) {
  const char *details = archive_version_details();
  int bad = 0;
  /* The first string pins an exact version; the others accept any version of their library. */
  const char *parts[] = {"libarchive 3.6.2", "zlib/", "liblzma/", "bz2lib/", "liblz4/", "libzstd/"};
  for (unsigned i = 0; i < sizeof parts / sizeof *parts; i++)
    if (!strstr(details, parts[i])) {
      printf("missing %s in %s\n", parts[i], details);
      bad = 1;
    }
  const int filters[] = {ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_BZIP2, ARCHIVE_FILTER_XZ,
                         ARCHIVE_FILTER_LZMA, ARCHIVE_FILTER_ZSTD, ARCHIVE_FILTER_LZ4};
  /* roundtrip stands right of |=, so it runs even after a failure and one run reports every broken
     combination. */
  for (unsigned i = 0; i < sizeof filters / sizeof *filters; i++)
    bad |= roundtrip("pax", filters[i], NULL, NULL);
  bad |= roundtrip("pax", ARCHIVE_FILTER_XZ, "xz:threads=2", NULL);
  bad |= roundtrip("pax", ARCHIVE_FILTER_ZSTD, "zstd:threads=2", NULL);
  bad |= roundtrip("zip", ARCHIVE_FILTER_NONE, "zip:encryption=aes256", "secret");
  bad |= roundtrip("zip", ARCHIVE_FILTER_NONE, "zip:encryption=zipcrypt", "secret");
  bad |= roundtrip("7zip", ARCHIVE_FILTER_NONE, "7zip:compression=lzma2", NULL);
  bad |= roundtrip("cpio", ARCHIVE_FILTER_NONE, NULL, NULL);
  /* The digests come from libcrypto. */
  if (write_one("mtree", ARCHIVE_FILTER_NONE, "mtree:md5,rmd160,sha1,sha256,sha384,sha512", NULL) == 0 ||
      !strstr(buf, "sha256digest=a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447") ||
      !strstr(buf, "md5digest=6f5902ac237024bdd0c176cb93063dc4") || !strstr(buf, "sha512digest=")) {
    /* The manifest is checked as text: MD5 and SHA-256 against the known digests of the 12 bytes,
       SHA-512 only for presence. */
    printf("mtree digests: %s\n", buf);
    bad = 1;
  }
  printf("%s: %s\n", details, bad ? "FAILED" : "ok");
  return bad;
}
