// Leak suppressions of the sanitizer builds, in the program and the test
// program alike: leaks inside fontconfig, Mesa and glib (a block of its own
// start-up that gst_init leaves unreferenced), PulseAudio and GStreamer's
// Vulkan device provider (Qt Multimedia's device lists; its error text as
// the fast unwinder sees it stops at libc's vasprintf) are theirs; the
// project's code is never suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n"
           "leak:libgstvulkan\n"
           "leak:__vasprintf_internal\n"
           // Qt Pdf: a document that fails to open keeps pdfium's loader.
           "leak:libQt6Pdf.so\n";
}

#include <dlfcn.h>

#include <initializer_list>

// NSS's soft token is loaded and unloaded again and again under the player
// (through NSPR); at exit LeakSanitizer then reads the dynamic TLS of an
// unloaded library and dies ("Tracer caught signal 11"). Held from the
// start, the two are never unloaded.
[[gnu::constructor]] static void hold_nss_soft_token() {
    for (const char* library : {"libfreeblpriv3.so", "libsoftokn3.so"}) dlopen(library, RTLD_NOW | RTLD_NODELETE);
}
