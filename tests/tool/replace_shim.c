/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by rewrite_test.py, so that what happens while a
 * file is replaced is told and steered, not timed:
 *   RAZODARUVI_SHIM_LOG=FILE   appends "fsync PATH" and "rename FROM TO",
 *                              one line a call, in the order of the calls;
 *   RAZODARUVI_SHIM_ACT=WHAT   after the first fsync (the temporary file's,
 *                              before the rename), or after realpath call
 *                              number N when RAZODARUVI_SHIM_AT=resolve:N
 *                              (resolve alone: the first), does one of
 *     relink:LINK:TARGET   points the symbolic link LINK at TARGET;
 *     append:PATH          appends a line to PATH, as an editor writing in place;
 *     replace:PATH         saves a new PATH through a rename, as most editors do;
 *     retime:PATH          moves PATH's modification time, its bytes the same;
 *     chmod:PATH:MODE      gives PATH the octal MODE;
 *     chown:PATH:UID:GID   gives PATH that owner and group;
 *     status:PATH          sets PATH's mode to what it is, once the clock has
 *                          moved on: its status change time alone changes;
 *     link:PATH:NEW        makes NEW a second name of PATH;
 *     movedir:DIR:LINK     renames the folder DIR to DIR.moved, puts a folder
 *                          DIR with another file of the name LINK led to in
 *                          its place, and points LINK at the moved file;
 *     signal:N             sends signal N to the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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

/* Splits "A:B..." in place: returns B..., or NULL without a ':'. */
static char* next_field(char* field) {
  char* colon = field == NULL ? NULL : strchr(field, ':');
  if (colon == NULL) {
    return NULL;
  }
  *colon = '\0';
  return colon + 1;
}

static void move_folder(const char* dir, const char* link) {
  char moved[4200];
  char file[4200];
  char target[4200];
  snprintf(moved, sizeof moved, "%s.moved", dir);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    perror("shim: readlink");
    return;
  }
  target[n] = '\0';
  const char* base = strrchr(target, '/');
  base = base == NULL ? target : base + 1;
  if (rename(dir, moved) != 0 || mkdir(dir, 0700) != 0) {
    perror("shim: movedir");
    return;
  }
  snprintf(file, sizeof file, "%s/%s", dir, base);
  write_file(file, O_CREAT | O_TRUNC, "other: file\n");
  snprintf(file, sizeof file, "%s/%s", moved, base);
  unlink(link);
  if (symlink(file, link) != 0) {
    perror("shim: symlink");
  }
}

static void act(const char* moment) {
  static int done = 0;
  const char* what = getenv("RAZODARUVI_SHIM_ACT");
  const char* at = getenv("RAZODARUVI_SHIM_AT");
  if (done || what == NULL || strcmp(at == NULL ? "flush" : at, moment) != 0) {
    return;
  }
  done = 1;
  char buffer[4096];
  snprintf(buffer, sizeof buffer, "%s", what);
  char* argument = next_field(buffer);
  if (argument == NULL) {
    return;
  }
  char* second = next_field(argument);
  char* third = next_field(second);
  if (strcmp(buffer, "relink") == 0 && second != NULL) {
    unlink(argument);
    if (symlink(second, argument) != 0) {
      perror("shim: symlink");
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
  } else if (strcmp(buffer, "chmod") == 0 && second != NULL) {
    if (chmod(argument, (mode_t)strtol(second, NULL, 8)) != 0) {
      perror("shim: chmod");
    }
  } else if (strcmp(buffer, "chown") == 0 && third != NULL) {
    if (chown(argument, (uid_t)atol(second), (gid_t)atol(third)) != 0) {
      perror("shim: chown");
    }
  } else if (strcmp(buffer, "status") == 0) {
    struct stat status;
    /* Longer than any tick of the clock that stamps the change. */
    const struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
    if (stat(argument, &status) != 0 || chmod(argument, status.st_mode & 07777) != 0) {
      perror("shim: status");
    }
  } else if (strcmp(buffer, "link") == 0 && second != NULL) {
    if (link(argument, second) != 0) {
      perror("shim: link");
    }
  } else if (strcmp(buffer, "movedir") == 0 && second != NULL) {
    move_folder(argument, second);
  } else if (strcmp(buffer, "signal") == 0) {
    kill(getpid(), atoi(argument));
  }
}

/* The path of the open file or folder |fd|, or "" */
static void path_of(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  path[n < 0 ? 0 : n] = '\0';
}

__attribute__((visibility("default"))) int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const int result = real(fd);
  char path[4096];
  path_of(fd, path, sizeof path);
  log_line("fsync", path, NULL);
  act("flush");
  return result;
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  log_line("rename", from, to);
  return real(from, to);
}

/* Logged as rename, with each name joined to the path of its folder. */
__attribute__((visibility("default"))) int renameat(int from_dir, const char* from, int to_dir,
                                                    const char* to) {
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  char dir[4096];
  char from_path[8200];
  char to_path[8200];
  path_of(from_dir, dir, sizeof dir);
  snprintf(from_path, sizeof from_path, "%s/%s", dir, from);
  path_of(to_dir, dir, sizeof dir);
  snprintf(to_path, sizeof to_path, "%s/%s", dir, to);
  log_line("rename", from_path, to_path);
  return real(from_dir, from, to_dir, to);
}

__attribute__((visibility("default"))) char* realpath(const char* name, char* resolved) {
  char* (*real)(const char*, char*) = (char* (*)(const char*, char*))dlsym(RTLD_NEXT, "realpath");
  char* result = real(name, resolved);
  static int calls = 0;
  char moment[32];
  snprintf(moment, sizeof moment, "resolve:%d", ++calls);
  if (calls == 1) {
    act("resolve");
  }
  act(moment);
  return result;
}
