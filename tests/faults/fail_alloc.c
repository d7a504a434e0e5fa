/* Preloaded beside libfiu's POSIX preload: counts the heap allocations of a
 * run (malloc, calloc, realloc) through libfiu's failure points, and makes
 * chosen ones fail.
 *
 *   KESTRIN_FAIL_ALLOC    "K" fails the K-th allocation only, "K+" the K-th
 *                         and every later one; unset or 0: none fails
 *   KESTRIN_ALLOC_REPORT  file that receives, at exit, the number of
 *                         allocations made and the number failed
 */
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned long calls;
static unsigned long failed;
static unsigned long first; /* 0: never fail */
static int persistent;

static int decide(const char* name, int* failnum, void** failinfo, unsigned int* flags) {
    (void)name;
    (void)failnum;
    (void)failinfo;
    (void)flags;
    ++calls;
    if (first == 0 || calls < first || (calls > first && !persistent)) return 0;
    ++failed;
    return 1;
}

__attribute__((constructor)) static void setup(void) {
    const char* setting = getenv("KESTRIN_FAIL_ALLOC");
    if (setting != NULL) {
        char* end = NULL;
        first = strtoul(setting, &end, 10);
        persistent = end != NULL && *end == '+';
    }
    fiu_init(0);
    fiu_enable_external("libc/mm/malloc", 1, NULL, 0, decide);
    fiu_enable_external("libc/mm/calloc", 1, NULL, 0, decide);
    fiu_enable_external("libc/mm/realloc", 1, NULL, 0, decide);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("KESTRIN_ALLOC_REPORT");
    if (path == NULL) return;
    char text[64];
    const int n = snprintf(text, sizeof text, "%lu %lu\n", calls, failed);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0 && write(fd, text, (size_t)n) != n) {
        /* nothing to be done: the driver sees a short report */
    }
    close(fd);
}
