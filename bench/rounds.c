/* Times commands in interleaved rounds: every round runs each command once,
 * in an order shuffled afresh, so that a machine busy with other work slows
 * all of them alike and the ratios of one round stay fair.
 *
 *   rounds ROUNDS WARMUP NAME OUTPUT PROGRAM [ARG...] --- NAME OUTPUT ...
 *
 * Each command is started directly (posix_spawn, no shell) in the current
 * directory, with its standard output opened inside the timing: OUTPUT is a
 * file created or emptied as `>` does, or "-" for /dev/null. The clock runs
 * from just before the spawn to just after the wait. WARMUP rounds come first
 * and are not printed. For every timed run one line goes to standard output:
 *
 *   ROUND NAME WALL_NS MAXRSS_KIB
 *
 * A command that does not exit 0 ends the measurement (exit 1). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

struct command {
    const char* name;
    const char* output;
    char** argv;
};

static uint64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static uint64_t random_state = 0x9E3779B97F4A7C15u;
static unsigned next_random(unsigned below) {
    random_state ^= random_state << 13;
    random_state ^= random_state >> 7;
    random_state ^= random_state << 17;
    return (unsigned)((random_state >> 16) % below);
}

static int run_one(const struct command* c, uint64_t* wall, long* maxrss) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int to_file = strcmp(c->output, "-") != 0;
    posix_spawn_file_actions_addopen(&actions, 1, to_file ? c->output : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid;
    const uint64_t start = now_ns();
    if (posix_spawn(&pid, c->argv[0], &actions, NULL, c->argv, environ) != 0) {
        perror(c->argv[0]);
        return -1;
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    *wall = now_ns() - start;
    *maxrss = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "rounds: %s did not exit 0\n", c->name);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: rounds ROUNDS WARMUP NAME OUTPUT PROGRAM [ARG...] [--- NAME OUTPUT PROGRAM ...]\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const int warmup = atoi(argv[2]);
    struct command commands[16];
    int count = 0;
    for (int i = 3; i < argc && count < 16;) {
        if (argc - i < 3) {
            fprintf(stderr, "rounds: a command needs NAME OUTPUT PROGRAM\n");
            return 2;
        }
        commands[count].name = argv[i];
        commands[count].output = argv[i + 1];
        commands[count].argv = &argv[i + 2];
        int j = i + 2;
        while (j < argc && strcmp(argv[j], "---") != 0) ++j;
        if (j < argc) argv[j] = NULL; /* ends this command's argv */
        ++count;
        i = j + 1;
    }
    int order[16];
    for (int round = -warmup; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) order[i] = i;
        for (int i = count - 1; i > 0; --i) {
            const int j = (int)next_random((unsigned)i + 1);
            const int t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
        for (int k = 0; k < count; ++k) {
            const struct command* c = &commands[order[k]];
            uint64_t wall;
            long maxrss;
            if (run_one(c, &wall, &maxrss) != 0) return 1;
            if (round >= 0) printf("%d %s %llu %ld\n", round, c->name, (unsigned long long)wall, maxrss);
        }
    }
    return 0;
}
