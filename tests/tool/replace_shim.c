/* Preloaded into the tool by rewrite_test.py, so that what happens while a
 * file is replaced is told and steered, not timed:
 *   RAZODARUVI_SHIM_LOG=FILE   appends "fsync PATH" and "rename FROM TO",
 *                              one line a call, in the order of the calls;
 *   RAZODARUVI_SHIM_ACT=WHAT   after the first fsync (the temporary file's,
 *                              before the rename), does one of
 *     relink:LINK:TARGET   points the symbolic link LINK at TARGET;
 *     append:PATH          appends a line to PATH, as an editor writing in place;
 *     replace:PATH         saves a new PATH through a rename, as most editors do;
 *     retime:PATH          moves PATH's modification time, its bytes the same;
 *     signal:N             sends signal N to the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void log_line(const char* what, const char* first, const char* second) {
  const char* log = getenv("RAZODARUVI_SHIM_LOG");
  if (log == NULL) {
    return;
  }
  FILE* f = fopen(log, "a");
  if (f == NULL) {
    return;
  }
  fprintf(f, second ? "%s %s %s\n" : "%s %s\n", what, first, second);
  fclose(f);
}

static void write_file(const char* path, int flags, const char* text) {
  const int fd = open(path, flags | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
  }
}

static void act(void) {
  static int done = 0;
  const char* what = getenv("RAZODARUVI_SHIM_ACT");
  if (done || what == NULL) {
    return;
  }
  done = 1;
  char buffer[4096];
  snprintf(buffer, sizeof buffer, "%s", what);
  char* argument = strchr(buffer, ':');
  if (argument == NULL) {
    return;
  }
  *argument++ = '\0';
  if (strcmp(buffer, "relink") == 0) {
    char* target = strchr(argument, ':');
    if (target != NULL) {
      *target++ = '\0';
      unlink(argument);
      if (symlink(target, argument) != 0) {
        perror("shim: symlink");
      }
    }
  } else if (strcmp(buffer, "append") == 0) {
    write_file(argument, O_APPEND, "added: by an editor\n");
  } else if (strcmp(buffer, "replace") == 0) {
    char saved[4200];
    snprintf(saved, sizeof saved, "%s.saved", argument);
    write_file(saved, O_CREAT | O_TRUNC, "saved: by an editor\n");
    rename(saved, argument);
  } else if (strcmp(buffer, "retime") == 0) {
    struct stat status;
    if (stat(argument, &status) == 0) {
      struct timespec times[2] = {status.st_atim, status.st_mtim};
      times[1].tv_sec += 5;
      utimensat(AT_FDCWD, argument, times, 0);
    }
  } else if (strcmp(buffer, "signal") == 0) {
    kill(getpid(), atoi(argument));
  }
}

__attribute__((visibility("default"))) int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const int result = real(fd);
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n < 0 ? 0 : n] = '\0';
  log_line("fsync", path, NULL);
  act();
  return result;
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  log_line("rename", from, to);
  return real(from, to);
}
