// glib's headers name struct members `signals`, which Qt defines:
// GStreamer comes first and this file takes no precompiled header.
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <QUrl>
#include <QtGlobal>

#include "media_source.hpp"
#include "media_stream.hpp"

namespace {

using tb::app::media::Reader;

// GObject allocates the instance zero-filled and runs no C++ constructor or destructor, so the
// members are plain pointers that finalize has to free. parent stays first, since the casts
// between the two types rely on it.
struct TbMediaSrc {
    GstBaseSrc parent;
    gchar* uri;
    // Made when the address is set, from a copy of its registration.
    Reader* reader;
};

struct TbMediaSrcClass {
    GstBaseSrcClass parent_class;
};

void tb_media_src_uri_handler_init(gpointer iface, gpointer data);

// The macro also defines tb_media_src_get_type and tb_media_src_parent_class, and it finds
// tb_media_src_init and tb_media_src_class_init by name, so these names must keep the same prefix.
G_DEFINE_TYPE_WITH_CODE(TbMediaSrc, tb_media_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, tb_media_src_uri_handler_init))

TbMediaSrc* self_of(gpointer p) { return reinterpret_cast<TbMediaSrc*>(p); }

// GstBaseSrc looks up its pad template under the name "src". Any caps are allowed, as the element
// passes on bytes without stating their format.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void tb_media_src_finalize(GObject* object) {
    TbMediaSrc* self = self_of(object);
    delete self->reader;
    g_free(self->uri);
    G_OBJECT_CLASS(tb_media_src_parent_class)->finalize(object);
}

gboolean tb_media_src_is_seekable(GstBaseSrc*) { return TRUE; }

gboolean tb_media_src_get_size(GstBaseSrc* src, guint64* size) {
    TbMediaSrc* self = self_of(src);
    if (!self->reader) return FALSE;
    *size = guint64(self->reader->registration().length);
    return TRUE;
}

// An accepted address is what creates the reader, so a missing reader means none was set, and the
// element fails here before any read.
gboolean tb_media_src_start(GstBaseSrc* src) {
    TbMediaSrc* self = self_of(src);
    if (self->reader) return TRUE;
    GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No registered file for this address."), (nullptr));
    return FALSE;
}

// Lets a flush or a stop end a running create: the reader gives up before its next chunk, while a
// chunk already being read is waited out.
gboolean tb_media_src_unlock(GstBaseSrc* src) {
    if (Reader* reader = self_of(src)->reader) reader->cancel();
    return TRUE;
}

// Without this the cancelled flag would stay set and each later create would return flushing.
gboolean tb_media_src_unlock_stop(GstBaseSrc* src) {
    if (Reader* reader = self_of(src)->reader) reader->resume();
    return TRUE;
}

GstFlowReturn tb_media_src_create(GstBaseSrc* src, guint64 offset, guint size, GstBuffer** out) {
    Reader* reader = self_of(src)->reader;
    if (!reader) return GST_FLOW_ERROR;
    auto got = reader->request(qint64(offset), qint64(size));
    if (!got) {
        const QByteArray why = got.error().message.toUtf8();
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("%s", why.constData()), (nullptr));
        return GST_FLOW_ERROR;
    }
    // No bytes can mean two things: a cancelled read must report flushing, or a seek would look
    // like the end of the stream. A cancelled read that has already gathered bytes still delivers
    // them.
    if (got->isEmpty()) return reader->cancelled() ? GST_FLOW_FLUSHING : GST_FLOW_EOS;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(got->size()), nullptr);
    gst_buffer_fill(buffer, 0, got->constData(), gsize(got->size()));
    // The offsets follow the bytes delivered, not those asked for: 4096 asked at 8192 with 1000
    // left ends at 9192.
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + guint64(got->size());
    *out = buffer;
    return GST_FLOW_OK;
}

void tb_media_src_class_init(TbMediaSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tb_media_src_finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &src_template);
    gst_element_class_set_static_metadata(element, "Tambrel media source", "Source/File",
                                          "Decrypted bytes of a file in a Tambrel bucket", "Tambrel");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->is_seekable = tb_media_src_is_seekable;
    base->get_size = tb_media_src_get_size;
    base->start = tb_media_src_start;
    base->unlock = tb_media_src_unlock;
    base->unlock_stop = tb_media_src_unlock_stop;
    base->create = tb_media_src_create;
}

void tb_media_src_init(TbMediaSrc* self) {
    self->uri = nullptr;
    self->reader = nullptr;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

GstURIType uri_type(GType) { return GST_URI_SRC; }

// The list ends in null and is static, because the caller gets only a pointer to it.
const gchar* const* uri_protocols(GType) {
    static const gchar* const protocols[] = {tb::app::media::scheme, nullptr};
    return protocols;
}

gchar* uri_get(GstURIHandler* handler) { return g_strdup(self_of(handler)->uri); }

gboolean uri_set(GstURIHandler* handler, const gchar* uri, GError** error) {
    TbMediaSrc* self = self_of(handler);
    // The object lock guards the state. Past READY the streaming thread may be using the reader,
    // which is replaced below.
    GST_OBJECT_LOCK(self);
    const GstState state = GST_STATE(self);
    GST_OBJECT_UNLOCK(self);
    if (state != GST_STATE_NULL && state != GST_STATE_READY) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "the address can't change while playing");
        return FALSE;
    }
    // Looked up before anything is freed, so a refused address leaves the earlier reader and
    // address in place.
    auto registration = tb::app::media::lookup(QUrl(QString::fromUtf8(uri), QUrl::StrictMode));
    if (!registration) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "no registered file for this address");
        return FALSE;
    }
    delete self->reader;
    self->reader = new Reader(*registration);
    g_free(self->uri);
    self->uri = g_strdup(uri);
    return TRUE;
}

void tb_media_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = uri_type;
    handler->get_protocols = uri_protocols;
    handler->get_uri = uri_get;
    handler->set_uri = uri_set;
}

}  // namespace

namespace tb::app::media {

// Overwrites a value already in the environment.
void pinBackend() { qputenv("QT_MEDIA_BACKEND", "gstreamer"); }

bool registerSource() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    return gst_element_register(nullptr, "tambrelmediasrc", GST_RANK_PRIMARY, tb_media_src_get_type());
}

}  // namespace tb::app::media
