// What the program sets up before its first window, shared with the tests.
#pragma once

namespace tb::app {

// Whether a display platform is named (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM); without one Qt would abort instead of explaining.
bool has_display();

// The English texts that count (one item, two items) and the core's
// texts in English sentences, from the built-in translation. Once is
// enough; again changes nothing.
bool install_translations();

// The translations, the application names and the Controls style, the
// kit's own; after the QApplication exists.
void prepare_application();

// Hands the model the parts of the rooms above it: AutoFill, the file
// buckets, the desktop's services, the site icons and the maker of its
// service account; before any model is built.
void serve_model_parts();

}  // namespace tb::app
