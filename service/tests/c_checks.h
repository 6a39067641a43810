/* The checks of the C test programs: each failed one is told on standard
 * error and counted in `failures`. */
#ifndef TB_C_CHECKS_H
#define TB_C_CHECKS_H

#include <stdio.h>
#include <string.h>

#include "tambrel.h"

static int failures = 0;

#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                              \
        }                                                            \
    } while (0)

/* Checks a reply byte for byte and frees it. */
static inline void expect_reply(char *reply, const char *want, int line) {
    if (!reply || strcmp(reply, want) != 0) {
        fprintf(stderr, "%s:%d: reply %s\n  expected %s\n", __FILE__, line, reply ? reply : "(null)", want);
        failures++;
    }
    tb_free(reply);
}
#define EXPECT_REPLY(reply, want) expect_reply((reply), (want), __LINE__)

#endif
