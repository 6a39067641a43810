/* The core library's exported interface: five C functions.
 *
 * Every text passed in is NUL-terminated UTF-8 (a NULL pointer reads as the
 * empty text) and is copied before the call returns. Every reply of tb_init
 * and tb_call is a NUL-terminated JSON object owned by the caller until it is
 * handed back to tb_free, exactly once. */
#ifndef TAMBREL_H
#define TAMBREL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TB_NOEXCEPT noexcept
extern "C" {
#else
#define TB_NOEXCEPT
#endif

/* Starts the core in a data directory (created if missing). A second call
 * keeps the first directory and answers {"ok":null}. */
char *tb_init(const char *data_dir) TB_NOEXCEPT;

/* Runs one command, {"method": name, "params": any JSON}, on the calling
 * thread until it ends; replies {"ok": value} or {"code": .., "error": ..}. */
char *tb_call(const char *request) TB_NOEXCEPT;

/* Copies at most min(length, capacity) decrypted bytes of a stored file,
 * starting at offset, into dest; returns the count copied or -1. */
int64_t tb_read(const char *bucket, const char *file, uint64_t offset, uint64_t length, uint8_t *dest,
                size_t capacity) TB_NOEXCEPT;

/* Releases a reply of tb_init or tb_call; NULL is ignored. */
void tb_free(char *reply) TB_NOEXCEPT;

/* Hardware-key provider callbacks. Buffers and texts belong to the core and
 * are valid only during the call. create and sign return 0 on success, 1 when
 * the user cancelled, anything else for a failure described in the error
 * buffer (NUL-terminated UTF-8). */
typedef int32_t (*tb_hw_status_fn)(void); /* bit 0: chip available; bit 1: presence possible */
typedef int32_t (*tb_hw_create_fn)(const char *label, bool presence, uint8_t *handle /* 1024 */,
                                   uint32_t *handle_len /* in: 1024, out: length */,
                                   uint8_t *public_key /* 65, uncompressed P-256 point */, char *error /* 512 */,
                                   uint32_t error_cap);
typedef int32_t (*tb_hw_sign_fn)(const uint8_t *handle, size_t handle_len, bool presence, const char *label,
                                 const uint8_t *message, size_t message_len, const uint8_t *digest /* SHA-256, 32 */,
                                 uint8_t *signature /* 64: r || s */, char *error /* 512 */, uint32_t error_cap);
typedef int32_t (*tb_hw_delete_fn)(const uint8_t *handle, size_t handle_len); /* result ignored */

/* Registers the process-wide provider, replacing any earlier one; with any
 * callback NULL, removes it. May be called before tb_init. */
void tb_hw_set_provider(const char *name, tb_hw_status_fn status, tb_hw_create_fn create, tb_hw_sign_fn sign,
                        tb_hw_delete_fn del) TB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
