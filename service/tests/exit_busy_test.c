/* A host that exits while its threads still hash, as the core's workers and
 * its HTTP thread may: the exit is clean, every time. */
#define _GNU_SOURCE
#include <openssl/evp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "c_checks.h"

static void *hash_for_ever(void *arg) {
    (void)arg;
    unsigned char in[256] = {0}, out[32];
    for (;;) EVP_Digest(in, sizeof in, out, NULL, EVP_sha256(), NULL);
    return NULL;
}

/* Asks for the next desktop event over and over: each call sleeps on the
 * core's clock for a millisecond. */
static void *wait_for_ever(void *arg) {
    (void)arg;
    for (;;) tb_free(tb_call("{\"method\":\"desktop_next_event\",\"params\":{\"timeout_ms\":1}}"));
    return NULL;
}

/* The child: starts the core, sets two threads hashing and one waiting in
 * the core, and exits. */
static void run_child(const char *dir) {
    alarm(30); /* an exit that hangs fails too */
    char *started = tb_init(dir);
    tb_free(started);
    char *first = tb_call("{\"method\":\"desktop_next_event\",\"params\":{\"timeout_ms\":1}}");
    if (strncmp(first, "{\"ok\":", 6) != 0) {
        fprintf(stderr, "desktop_next_event: %s\n", first);
        _exit(3);
    }
    tb_free(first);
    pthread_t t[3];
    for (int i = 0; i < 2; i++) pthread_create(&t[i], NULL, hash_for_ever, NULL);
    pthread_create(&t[2], NULL, wait_for_ever, NULL);
    usleep(20000);
    exit(0);
}

int main(void) {
    char root[] = "/tmp/tambrel-exit-XXXXXX";
    CHECK(mkdtemp(root) != NULL);
    for (int round = 0; round < 12; round++) {
        pid_t pid = fork();
        if (pid == 0) run_child(root);
        int status = 0;
        CHECK(waitpid(pid, &status, 0) == pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "round %d: the exit was not clean (status %#x)\n", round, status);
            failures++;
            break;
        }
    }
    char rm[200];
    snprintf(rm, sizeof rm, "rm -rf %s", root);
    CHECK(system(rm) == 0);
    return failures == 0 ? 0 : 1;
}
