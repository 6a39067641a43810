// Runs GStreamer pipelines in the media tests: to the end of the stream
// or the first error on the bus, then to the NULL state.
#pragma once

#include <gst/gst.h>

#include <QUrl>
#include <string>

namespace tb::testing {

struct Played {
    bool ended = false;
    std::string error;
};

// Plays the pipeline (60 s at most) and releases it.
inline Played run(GstElement* pipeline) {
    Played played;
    if (!pipeline) {
        played.error = "no pipeline";
        return played;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) played.error = "timed out";
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) played.ended = true;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* why = nullptr;
        gst_message_parse_error(message, &why, nullptr);
        played.error = why ? why->message : "error";
        if (why) g_error_free(why);
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played;
}

// uridecodebin on the address into a sink.
inline GstElement* decoding(const QUrl& url, const char* sink = "fakesink sync=false") {
    const std::string description =
        "uridecodebin uri=" + url.toString(QUrl::FullyEncoded).toStdString() + " ! " + sink;
    return gst_parse_launch(description.c_str(), nullptr);
}

}  // namespace tb::testing
