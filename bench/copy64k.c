/* The least a copying tool can do in user space: read 64 KiB, write it, until
 * the end. The baseline for large masters beside cat.
 *
 *   copy64k FROM TO       (TO is created or emptied) */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char block[64 * 1024];

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: copy64k FROM TO\n", stderr);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        perror("copy64k: open");
        return 1;
    }
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0) {
            perror("copy64k: read");
            return 1;
        }
        if (got == 0) break;
        if (write(out, block, (size_t)got) != got) {
            perror("copy64k: write");
            return 1;
        }
    }
    return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
