// The GStreamer source element of "tambrel-media" addresses: random
// access over the registered file's decrypted bytes, its size the file's
// length, fed by a media::Reader on the streaming thread. Registered in
// this process only.
#pragma once

namespace tb::app::media {

// Pins Qt Multimedia to its GStreamer back end, where the element plays
// (FFmpeg's is a preview in Qt 6.4); before the application object exists.
void pinBackend();

// Initialises GStreamer when nobody has, then registers the element
// "tambrelmediasrc" for the scheme; true when it is registered.
bool registerSource();

}  // namespace tb::app::media
