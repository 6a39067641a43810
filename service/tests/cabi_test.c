/* The exported functions called from plain C, as a host would call them. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "c_checks.h"
#include "tambrel.h"

/* Matches when s begins with prefix; a longer s still matches, which lets a check pin the start of
   a reply whose id or message text varies. */
static int starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

static int is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* The four callbacks give fixed answers and write nothing through their pointers, so registering
   them needs no chip. */
static int32_t status_cb(void) { return 3; }
static int32_t create_cb(const char *label, bool presence, uint8_t *handle, uint32_t *handle_len, uint8_t *pub,
                         char *error, uint32_t cap) {
    (void)label, (void)presence, (void)handle, (void)handle_len, (void)pub, (void)error, (void)cap;
    return 1;
}
static int32_t sign_cb(const uint8_t *handle, size_t handle_len, bool presence, const char *label,
                       const uint8_t *msg, size_t msg_len, const uint8_t *digest, uint8_t *sig, char *error,
                       uint32_t cap) {
    (void)handle, (void)handle_len, (void)presence, (void)label, (void)msg, (void)msg_len, (void)digest;
    (void)sig, (void)error, (void)cap;
    return 1;
}
static int32_t delete_cb(const uint8_t *handle, size_t len) {
    (void)handle, (void)len;
    return 0;
}

/* The 26 letters after "\"id\":\"" in a reply, into out (27 bytes); frees the reply. */
static int take_id(char *reply, char *out) {
    /* The marker is six characters long, so at + 6 is the first letter of the id. The first "id"
       in the reply is the one taken. */
    const char *at = strstr(reply, "\"id\":\"");
    int ok = at != NULL && starts_with(reply, "{\"ok\":");
    if (ok) {
        memcpy(out, at + 6, 26);
        out[26] = '\0';
    } else {
        fprintf(stderr, "no id in %s\n", reply);
    }
    /* Freed on both paths and after the error print that still reads it, so callers can pass
       tb_call's result straight in. */
    tb_free(reply);
    return ok;
}

/* The product repeats every 256 bytes, and the shift adds one every 2048 so that neighbouring
   blocks differ: bytes 0 and 256 are both 0, byte 2048 is 1. A read from a nearby wrong offset
   then shows up. */
static uint8_t byte_at(size_t i) { return (uint8_t)(i * 7 + (i >> 11)); }

/* A file imported through tb_call, read back in ranges through tb_read. */
static void read_ranges(const char *root) {
    /* 1048576 + 5000 = 1053576 bytes: one full chunk and a short second one. */
    enum { len = (1 << 20) + 5000 };
    char src[600], req[1400], bucket[27], id[27];
    snprintf(src, sizeof src, "%s/source.bin", root);
    FILE *f = fopen(src, "wb");
    CHECK(f != NULL);
    if (!f) return;
    for (size_t i = 0; i < len; i++) fputc(byte_at(i), f);
    fclose(f);

    /* The lock command answers ok even though this program has created no vault yet. */
    EXPECT_REPLY(tb_call("{\"method\":\"lock\"}"), "{\"ok\":null}");
    char *made = tb_call("{\"method\":\"create_vault\",\"params\":{\"vault_key\":"
                         "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}}");
    CHECK(starts_with(made, "{\"ok\":"));
    tb_free(made);
    /* take_id prints but does not count, so the failure is counted here; without an id the reads
       below have nothing to name. */
    if (!take_id(tb_call("{\"method\":\"create_bucket\",\"params\":{\"name\":\"c\",\"kind\":\"local\"}}"), bucket))
        return failures++, (void)0;
    snprintf(req, sizeof req, "{\"method\":\"import_file\",\"params\":{\"bucket\":\"c\",\"path\":\"%s\"}}", src);
    if (!take_id(tb_call(req), id)) return failures++, (void)0;

    /* Static, to keep 2 MiB off the stack. It is larger than the file, so out[n] is still inside
       the array after the whole file is read. */
    static uint8_t out[2 << 20];
    /* The expected count is the smallest of length, capacity and the bytes left. Offset 1048570
       with length 12 takes six bytes from each side of the boundary; a read starting exactly at
       the end gives 0, not -1. */
    struct {
        const char *bucket;
        uint64_t offset, length;
        size_t capacity;
        int64_t want;
    } cases[] = {
        {bucket, 0, 10, 10, 10},
        {"c", (1 << 20) - 6, 12, 64, 12},    /* across the chunk boundary, by name */
        {bucket, 100, 50, 8, 8},             /* the capacity cuts the length */
        {bucket, len - 3, 10, 10, 3},        /* cut at the end */
        {bucket, len, 10, 10, 0},
        {bucket, 0, 2 << 20, 2 << 20, len},  /* the whole file */
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        /* A fresh fill for each case, so bytes left by the case before cannot pass for data and a
           write past n can be seen. */
        memset(out, 0xEE, sizeof out);
        int64_t n = tb_read(cases[k].bucket, id, cases[k].offset, cases[k].length, out, cases[k].capacity);
        /* A wrong count skips the comparison, since n may be -1 and is used as an index below. */
        if (n != cases[k].want) {
            fprintf(stderr, "case %zu: read %lld, expected %lld\n", k, (long long)n, (long long)cases[k].want);
            failures++;
            continue;
        }
        for (int64_t i = 0; i < n; i++)
            if (out[i] != byte_at(cases[k].offset + (uint64_t)i)) {
                fprintf(stderr, "case %zu: byte %lld differs\n", k, (long long)i);
                failures++;
                break;
            }
        /* The byte just after the data must keep its fill; for n = 0 that is the first byte of the
           buffer. */
        CHECK(out[n] == 0xEE);
    }
    char near_miss[27];
    memcpy(near_miss, id, sizeof near_miss);
    /* Changes the last letter to one it surely is not, so the id keeps its length and differs in
       one place. */
    near_miss[25] = near_miss[25] == 'a' ? 'b' : 'a';
    CHECK(tb_read(bucket, near_miss, 0, 10, out, 10) == -1);
    /* Bucket names are matched by case: "c" was read above, "C" is not found. */
    CHECK(tb_read("C", id, 0, 10, out, 10) == -1);
    EXPECT_REPLY(tb_call("{\"method\":\"lock\"}"), "{\"ok\":null}");
    /* The same range was readable before the lock. */
    CHECK(tb_read(bucket, id, 0, 10, out, 10) == -1);
}

/* Each thread reads and writes the slot of its own index, and main looks at a reply after joining
   its thread, so the arrays need no mutex. */
static const char *race_dirs[8];
static char *race_replies[8];
static void *race_init(void *arg) {
    size_t i = (size_t)arg;
    race_replies[i] = tb_init(race_dirs[i]);
    return NULL;
}

int main(void) {
    char root[] = "/tmp/tambrel-cabi-XXXXXX";
    /* mkdtemp rewrites the X's in place, so root has to be an array and not a pointer to a
       literal. Exit status 2 sets this apart from failed checks, which give 1. */
    if (!mkdtemp(root)) return 2;
    char path[8][512], file[512], below_file[600], second[512];

    /* Before start-up. */
    char *reply = tb_call("{\"method\":\"status\"}");
    /* The length is taken first because EXPECT_REPLY frees the reply. */
    CHECK(strlen(reply) == 42);
    EXPECT_REPLY(reply, "{\"error\":\"not initialized\",\"code\":\"error\"}");
    /* A null text gets the same answer here; once the service runs it is treated as empty text
       instead. */
    EXPECT_REPLY(tb_call(NULL), "{\"error\":\"not initialized\",\"code\":\"error\"}");
    uint8_t buf[16] = {0};
    CHECK(tb_read("b", "f", 0, 10, buf, sizeof buf) == -1);
    tb_free(NULL);

    /* The provider is process-wide and may come before the service. */
    tb_hw_set_provider("test chip", status_cb, create_cb, sign_cb, delete_cb);
    /* A null name, and then a missing callback, must at least be survived; no result is compared. */
    tb_hw_set_provider(NULL, status_cb, create_cb, sign_cb, delete_cb);
    tb_hw_set_provider("test chip", status_cb, NULL, sign_cb, delete_cb);

    /* A start that fails leaves the slot unset, with the OS message alone. */
    snprintf(file, sizeof file, "%s/file", root);
    /* A plain file stands where the path below needs a folder, which makes the start fail with
       ENOTDIR, number 20 on Linux. */
    FILE *f = fopen(file, "w");
    CHECK(f != NULL);
    if (f) fclose(f);
    snprintf(below_file, sizeof below_file, "%s/sub", file);
    EXPECT_REPLY(tb_init(below_file), "{\"code\":\"error\",\"error\":\"Not a directory (os error 20)\"}");
    EXPECT_REPLY(tb_call("{\"method\":\"status\"}"), "{\"error\":\"not initialized\",\"code\":\"error\"}");

    /* Eight starts at once: every one answers ok and one service wins. */
    pthread_t threads[8];
    for (size_t i = 0; i < 8; i++) {
        snprintf(path[i], sizeof path[i], "%s/data%zu/deeper", root, i);
        race_dirs[i] = path[i];
        pthread_create(&threads[i], NULL, race_init, (void *)i);
    }
    for (size_t i = 0; i < 8; i++) {
        pthread_join(threads[i], NULL);
        EXPECT_REPLY(race_replies[i], "{\"ok\":null}");
    }
    /* A start that lost the race may or may not have made its folder, so one is the lower bound. */
    int made = 0;
    for (size_t i = 0; i < 8; i++) made += is_dir(path[i]);
    CHECK(made >= 1);

    /* A second start changes nothing: its folder is not even made. */
    snprintf(second, sizeof second, "%s/second", root);
    EXPECT_REPLY(tb_init(second), "{\"ok\":null}");
    CHECK(!is_dir(second));
    /* With a service running, not even a null path is an error. */
    EXPECT_REPLY(tb_init(NULL), "{\"ok\":null}");

    /* The envelope. */
    EXPECT_REPLY(tb_call("{\"params\":{}}"), "{\"code\":\"error\",\"error\":\"missing method\"}");
    EXPECT_REPLY(tb_call("{\"method\":1}"), "{\"code\":\"error\",\"error\":\"missing method\"}");
    /* Valid JSON that is no object counts as a missing method, not as a parse error. */
    EXPECT_REPLY(tb_call("[]"), "{\"code\":\"error\",\"error\":\"missing method\"}");
    EXPECT_REPLY(tb_call("\"status\""), "{\"code\":\"error\",\"error\":\"missing method\"}");
    EXPECT_REPLY(tb_call("{\"method\":\"\"}"), "{\"code\":\"error\",\"error\":\"unknown method \"}");
    EXPECT_REPLY(tb_call("{\"method\":\"secrets_\",\"params\":null}"),
                 "{\"code\":\"error\",\"error\":\"unknown method secrets_\"}");
    EXPECT_REPLY(tb_call("{\"method\":\"qr_encode\"}"), "{\"code\":\"error\",\"error\":\"unknown method qr_encode\"}");
    /* Ill-formed UTF-8 is read as U+FFFD; text after the NUL is not read. */
    EXPECT_REPLY(tb_call("{\"method\":\"x\xff\"}"), "{\"code\":\"error\",\"error\":\"unknown method x\xef\xbf\xbd\"}");
    /* C passes just a pointer, so the text ends at the embedded NUL. */
    EXPECT_REPLY(tb_call("{\"method\":\"x\"}\0garbage"), "{\"code\":\"error\",\"error\":\"unknown method x\"}");

    reply = tb_call(NULL); /* the empty text */
    CHECK(starts_with(reply, "{\"code\":\"error\",\"error\":\""));
    /* The parser's wording is left open, but it must be a parse failure and not an object lacking
       its method. */
    CHECK(strstr(reply, "missing method") == NULL);
    tb_free(reply);
    reply = tb_call("{\"method\":\"status\"} trailing");
    CHECK(starts_with(reply, "{\"code\":\"error\",\"error\":\""));
    tb_free(reply);

    /* Reads copy nothing while there is nothing to read. */
    memset(buf, 0xAB, sizeof buf);
    CHECK(tb_read("personal", "not-a-file-id", 0, 100, buf, 10) == -1);
    CHECK(buf[0] == 0xAB);

    /* Comes last because it creates a vault in the process's one service. */
    read_ranges(root);

    char cmd[600];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", root);
    if (system(cmd) != 0) failures++;
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
