// The least a one-file-at-a-time inventory can cost: every folder listed with getdents64 and every file opened
// by name under its folder's handle, checked with fstat, read once into a 128 KiB buffer and closed, with no
// hashing, sorting or record. bench/storage-inventory prints it beside the program's inventory, so what the
// kernel alone takes per file shows next to what the program adds. With --sha256 each file's pieces also go
// through OpenSSL's SHA-256 as the program's do, digest taken and dropped: the least an inventory can cost.
//   bench_bare_file_reads ROOT [--sha256]  → "<files> <bytes> <seconds>"   (ROOT: files and folders of files only)
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Page-aligned like the inventory's buffer: at some page offsets the kernel's copy into it is several times slower.
static char piece[131072] __attribute__((aligned(4096)));
static char listing[262144];
static long long files, bytes;
static int hashing;

static int walk(int folder) {
  int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return -1;
  long got;
  while ((got = syscall(SYS_getdents64, readable, listing, sizeof listing)) > 0) {
    // The batch's names are copied out first: a sub-folder's listing reuses the listing buffer.
    char* names = malloc((size_t)got);
    size_t used = 0;
    if (names == NULL) return -1;
    for (long at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(listing + at);
      at += entry->d_reclen;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      size_t length = strlen(entry->d_name) + 1;
      names[used++] = entry->d_type == DT_DIR ? 'd' : 'f';
      memcpy(names + used, entry->d_name, length);
      used += length;
    }
    for (size_t at = 0; at < used;) {
      char kind = names[at++];
      const char* name = names + at;
      at += strlen(name) + 1;
      if (kind == 'd') {
        int child = openat(readable, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0 || walk(child) != 0) {
          free(names);
          return -1;
        }
        close(child);
        continue;
      }
      int file = openat(readable, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat status;
      if (file < 0 || fstat(file, &status) != 0) {
        free(names);
        return -1;
      }
      ssize_t n;
      SHA256_CTX digest;
      unsigned char sha256[SHA256_DIGEST_LENGTH];
      if (hashing) SHA256_Init(&digest);
      while ((n = read(file, piece, sizeof piece)) > 0) {
        bytes += n;
        if (hashing) SHA256_Update(&digest, piece, (size_t)n);
        if (n < (ssize_t)sizeof piece) break;
      }
      if (hashing) SHA256_Final(sha256, &digest);
      close(file);
      files++;
    }
    free(names);
  }
  close(readable);
  return got < 0 ? -1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "--sha256") == 0)) return 2;
  hashing = argc == 3;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || walk(root) != 0) {
    perror(argv[1]);
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%lld %lld %.6f\n", files, bytes, (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}
