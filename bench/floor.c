/* The least a program can do that makes the typical run's file-system calls:
 * reads each host file (one open, read and close), copies the master into an
 * unnamed new file beside TOMCAT.BBS, links it in under a temporary name and
 * renames it over TOMCAT.BBS, then writes the two start lines. The floor for
 * the typical run's wall time.
 *
 *   floor MASTER TOMCAT.BBS HOSTFILE... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char block[64 * 1024];

static const char start_lines[] =
    "Kestrin version 1.10 (Compiled: August 09, 1992 at 18:00)\r\n"
    "Writes the caller's mail-door settings into TOMCAT.BBS from a master template.\r\n";

static int fail(const char* what) {
    perror(what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: floor MASTER TOMCAT.BBS HOSTFILE...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY);
        if (fd < 0 || read(fd, block, sizeof block) < 0 || close(fd) != 0) return fail(argv[i]);
    }

    /* The directory of TOMCAT.BBS, and the temporary name in it. */
    char dir[4096], temporary[4096 + 32], link_from[64];
    const char* slash = strrchr(argv[2], '/');
    snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - argv[2] + 1) : 2, slash ? argv[2] : "./");
    snprintf(temporary, sizeof temporary, "%s.TOMCAT.BBS.%d", dir, (int)getpid());

    const int out = open(dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    const int in = open(argv[1], O_RDONLY);
    if (out < 0 || in < 0) return fail("floor: open");
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0) return fail("floor: read");
        if (got == 0) break;
        if (write(out, block, (size_t)got) != got) return fail("floor: write");
    }
    close(in);
    snprintf(link_from, sizeof link_from, "/proc/self/fd/%d", out);
    if (linkat(AT_FDCWD, link_from, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) return fail("floor: linkat");
    if (close(out) != 0) return fail("floor: close");
    if (rename(temporary, argv[2]) != 0) return fail("floor: rename");
    if (write(1, start_lines, sizeof start_lines - 1) != (ssize_t)(sizeof start_lines - 1)) return fail("floor: write");
    return 0;
}
