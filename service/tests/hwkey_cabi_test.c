/* Hardware-backed SSH keys through the exported functions: a software P-256
 * chip (OpenSSL) registered with tb_hw_set_provider, as a host would. */
#define _GNU_SOURCE
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_checks.h"
#include "tambrel.h"

/* Whether the reply contains the text; frees it. */
static int holds(char *reply, const char *text) {
    /* The first strstr must match at the very start, so an error reply that merely contains the
       wanted text further on still fails; a null reply stops at the first test. */
    int yes = reply && strstr(reply, "{\"ok\":") == reply && strstr(reply, text) != NULL;
    if (!yes) fprintf(stderr, "reply %s\n  lacks %s\n", reply ? reply : "(null)", text);
    tb_free(reply);
    return yes;
}

/* ---- the chip ---- */

enum { max_keys = 8 };
/* A key's slot is the second byte of its handle. Slots are not reused: made only grows and a
   deleted key leaves NULL behind, so the chip creates at most eight keys per run. */
static EVP_PKEY *keys[max_keys];
static int made = 0, deleted = 0;

/* With this value the status reply checked in main shows both available and presence as true. */
static int32_t chip_status(void) { return 3; }

static int32_t chip_create(const char *label, bool presence, uint8_t *handle, uint32_t *handle_len, uint8_t *pub,
                           char *error, uint32_t cap) {
    (void)label, (void)presence;
    size_t len = 0;
    if (made == max_keys) return snprintf(error, cap, "full"), 2;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    /* An uncompressed P-256 point takes 65 bytes: one format byte and two coordinates of 32 bytes
       each. */
    if (!key || !EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, pub, 65, &len) || len != 65)
        return snprintf(error, cap, "no key"), 2;
    keys[made] = key;
    handle[0] = 'k';
    /* The old count becomes the index, so the first key gets the handle 'k', 0 and made turns 1. */
    handle[1] = (uint8_t)made++;
    *handle_len = 2;
    return 0;
}

/* Signs the message itself and lets OpenSSL do the SHA-256, so the digest passed alongside is not
   used. */
static int32_t chip_sign(const uint8_t *handle, size_t handle_len, bool presence, const char *label,
                         const uint8_t *msg, size_t msg_len, const uint8_t *digest, uint8_t *sig, char *error,
                         uint32_t cap) {
    (void)presence, (void)label, (void)digest;
    /* The index is compared with made before it is used on keys; the NULL test then turns away
       handles whose key was deleted. */
    if (handle_len != 2 || handle[0] != 'k' || handle[1] >= made || !keys[handle[1]])
        return snprintf(error, cap, "unknown handle"), 2;
    unsigned char der[80];
    /* Goes in as the room available and comes back as the length written. A DER signature for
       P-256 needs at most 72 bytes. */
    size_t der_len = sizeof der;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int ok = EVP_DigestSignInit(md, NULL, EVP_sha256(), NULL, keys[handle[1]]) == 1 &&
             EVP_DigestSign(md, der, &der_len, msg, msg_len) == 1;
    EVP_MD_CTX_free(md);
    /* d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one. */
    const unsigned char *p = der;
    ECDSA_SIG *s = ok ? d2i_ECDSA_SIG(NULL, &p, (long)der_len) : NULL;
    if (!s) return snprintf(error, cap, "signing failed"), 2;
    /* DER drops leading zeros, but the caller gets r and s at fixed places. An r of 31 bytes is
       padded with one zero in front, so that s still starts at byte 32. */
    BN_bn2binpad(ECDSA_SIG_get0_r(s), sig, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), sig + 32, 32);
    ECDSA_SIG_free(s);
    return 0;
}

/* An unknown or already deleted handle also returns 0, but deleted counts only keys really freed. */
static int32_t chip_delete(const uint8_t *handle, size_t len) {
    if (len == 2 && handle[0] == 'k' && handle[1] < made && keys[handle[1]]) {
        EVP_PKEY_free(keys[handle[1]]);
        keys[handle[1]] = NULL;
        deleted++;
    }
    return 0;
}

/* The 24 hex digits after "\"id\":\"" into out (25 bytes); frees the reply. */
static int take_id(char *reply, char *out) {
    const char *at = reply ? strstr(reply, "\"id\":\"") : NULL;
    /* The length test comes first, so the closing quote is looked for only inside the string; 6 is
       the length of the searched prefix. */
    int ok = at != NULL && strlen(at + 6) > 24 && at[6 + 24] == '"';
    if (ok) memcpy(out, at + 6, 24), out[24] = 0;
    else fprintf(stderr, "no id in %s\n", reply ? reply : "(null)");
    tb_free(reply);
    return ok;
}

int main(void) {
    /* A writable array, because mkdtemp replaces the X's in place. */
    char root[] = "/tmp/tb-hwkey-XXXXXX";
    if (!mkdtemp(root)) return perror("mkdtemp"), 1;
    char data[64], file[128], req[256], id[25];
    snprintf(data, sizeof data, "%s/data", root);
    snprintf(file, sizeof file, "%s/hardware-ssh-keys.json", data);
    EXPECT_REPLY(tb_init(data), "{\"ok\":null}");
    char *vault = tb_call("{\"method\":\"create_vault\",\"params\":{\"vault_key\":"
                          "\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8\"}}");
    CHECK(vault && strstr(vault, "{\"ok\":") == vault);
    tb_free(vault);

    const char *status = "{\"method\":\"hwkey_status\"}";
    EXPECT_REPLY(tb_call(status), "{\"ok\":{\"available\":false,\"backend\":null,\"keys\":0,\"presence\":false}}");
    EXPECT_REPLY(tb_call("{\"method\":\"hwkey_create\",\"params\":{\"name\":\"work\"}}"),
                 "{\"code\":\"error\",\"error\":\"this computer's security chip isn't reachable (the desktop app "
                 "provides it)\"}");

    tb_hw_set_provider("soft", chip_status, chip_create, chip_sign, chip_delete);
    EXPECT_REPLY(tb_call(status), "{\"ok\":{\"available\":true,\"backend\":\"soft\",\"keys\":0,\"presence\":true}}");
    if (!take_id(tb_call("{\"method\":\"hwkey_create\",\"params\":{\"name\":\"work\",\"presence\":false}}"), id))
        return 1;
    CHECK(access(file, F_OK) == 0);
    CHECK(holds(tb_call("{\"method\":\"hwkey_list\"}"), "\"name\":\"work\""));
    snprintf(req, sizeof req, "{\"method\":\"hwkey_rename\",\"params\":{\"id\":\"%s\",\"name\":\"laptop\"}}", id);
    /* The leading space and the closing quote match the new name only as the last word of a longer
       string, which the plain name member would not satisfy. */
    CHECK(holds(tb_call(req), " laptop\""));
    snprintf(req, sizeof req, "{\"method\":\"hwkey_test\",\"params\":{\"id\":\"%s\"}}", id);
    EXPECT_REPLY(tb_call(req), "{\"ok\":{\"ok\":true}}");
    snprintf(req, sizeof req, "{\"method\":\"hwkey_delete\",\"params\":{\"id\":\"%s\"}}", id);
    EXPECT_REPLY(tb_call(req), "{\"ok\":null}");
    /* Shows that the request reached the chip exactly once, beyond dropping the entry from the
       list. */
    CHECK(deleted == 1);
    EXPECT_REPLY(tb_call("{\"method\":\"hwkey_list\"}"), "{\"ok\":[]}");

    /* A null function removes the provider. */
    tb_hw_set_provider("soft", chip_status, chip_create, NULL, chip_delete);
    EXPECT_REPLY(tb_call(status), "{\"ok\":{\"available\":false,\"backend\":null,\"keys\":0,\"presence\":false}}");

    char rm[160];
    snprintf(rm, sizeof rm, "rm -rf '%s'", root);
    if (system(rm) != 0) fprintf(stderr, "could not remove %s\n", root);
    /* Deleted slots hold NULL, which EVP_PKEY_free ignores. */
    for (int i = 0; i < made; i++) EVP_PKEY_free(keys[i]);
    if (failures) fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
