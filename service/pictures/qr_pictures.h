/* The entry points of the picture module (libtambrel-pictures.so), which the
 * service loads with dlopen on its first picture. */
#ifndef TB_QR_PICTURES_H
#define TB_QR_PICTURES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#define TB_PICTURES_NOEXCEPT noexcept
#else
#define TB_PICTURES_NOEXCEPT
#endif

enum {
    TB_PICTURES_OK = 0,        /* *out: the QR codes' texts, each ended by a NUL */
    TB_PICTURES_DECODER = 1,   /* *out: libvips' error text, maybe empty */
    TB_PICTURES_TOO_LARGE = 2, /* more pixels than any QR code needs */
    TB_PICTURES_FAILED = 3,    /* no memory, or a fault of the module's own */
};

/* Decodes the picture at `path` with the loader of `kind` ("png", "jpeg",
 * "gif" or "webp") and reads its QR codes. *out (*len bytes, NUL after them)
 * goes back through tb_pictures_free. */
__attribute__((visibility("default"))) int tb_pictures_qr(const char *path, const char *kind, char **out,
                                                          size_t *len) TB_PICTURES_NOEXCEPT;
__attribute__((visibility("default"))) void tb_pictures_free(char *text) TB_PICTURES_NOEXCEPT;

typedef int (*tb_pictures_qr_fn)(const char *, const char *, char **, size_t *);
typedef void (*tb_pictures_free_fn)(char *);

#ifdef __cplusplus
}
#endif

#endif
