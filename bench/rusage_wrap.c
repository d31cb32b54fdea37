/* Stands in a plugin mirror for a provider binary. It runs the real binary,
 * named by the first line of the file "bench-target" in its own directory,
 * as a child with the same arguments, environment and standard streams,
 * waits for it and appends one line to the file named by
 * KORVIA2_BENCH_RUSAGE_LOG:
 *
 *   <binary> <user seconds> <system seconds> <max resident KiB> <wall seconds> <exit status>
 *
 * The host sees the wrapper as the plugin: what the child prints reaches the
 * host directly, signals are passed on, and the wrapper exits as the child
 * did. Its own few hundred microseconds are not counted. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile pid_t child = -1;

static void forward(int sig) {
  if (child > 0) kill(child, sig);
}

static int read_target(char* out, size_t size) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  char file[PATH_MAX + 32];
  snprintf(file, sizeof file, "%s/bench-target", dirname(self));
  FILE* f = fopen(file, "r");
  if (f == NULL) return -1;
  if (fgets(out, (int)size, f) == NULL) {
    fclose(f);
    return -1;
  }
  fclose(f);
  out[strcspn(out, "\r\n")] = '\0';
  return out[0] ? 0 : -1;
}

static double seconds(struct timeval tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

int main(int argc, char** argv) {
  (void)argc;
  char target[PATH_MAX];
  if (read_target(target, sizeof target) != 0) {
    fprintf(stderr, "rusage_wrap: no bench-target file beside the wrapper\n");
    return 127;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  child = fork();
  if (child < 0) {
    perror("rusage_wrap: fork");
    return 127;
  }
  if (child == 0) {
    argv[0] = target;
    execv(target, argv);
    perror("rusage_wrap: exec");
    _exit(127);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = forward;
  sigemptyset(&sa.sa_mask);
  int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
  for (size_t i = 0; i < sizeof sigs / sizeof sigs[0]; ++i) sigaction(sigs[i], &sa, NULL);

  int status = 0;
  struct rusage ru;
  pid_t r;
  do {
    r = wait4(child, &status, 0, &ru);
  } while (r < 0 && errno == EINTR);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  int code = r < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  const char* log = getenv("KORVIA2_BENCH_RUSAGE_LOG");
  if (log != NULL && *log != '\0' && r > 0) {
    char line[PATH_MAX + 128];
    double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    int len = snprintf(line, sizeof line, "%s %.6f %.6f %ld %.6f %d\n", basename(target),
                       seconds(ru.ru_utime), seconds(ru.ru_stime), ru.ru_maxrss, wall, code);
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      /* One write per line: lines of plugins that end together never mix. */
      if (write(fd, line, (size_t)len) < 0) perror("rusage_wrap: log");
      close(fd);
    }
  }
  return code;
}
