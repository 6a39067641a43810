// The desktop entry that makes this program the handler of "tambrel:" links
// (the browser's hand-off of a web sign-in), and its claim through xdg-mime.
#pragma once

#include <QString>

namespace tb::app {

struct LinkHandler {
    static constexpr char entry_name[] = "io.tambrel.Tambrel.desktop";
    static constexpr char scheme_type[] = "x-scheme-handler/tambrel";

    // The entry's text for this program, or empty when its path can't be
    // written on an Exec line (a line break).
    static QString entry(const QString& program);
    // "$XDG_DATA_HOME/applications", "~/.local/share/applications" without it.
    static QString folder();

    enum class Claim { Kept, Set, Failed };
    struct Outcome {
        bool wrote = false;  // the entry was missing or different
        Claim claim = Claim::Failed;
    };
    // Writes the entry when missing or different, then makes it the scheme's
    // handler when none is set or the one set is a stale entry of ours (its
    // program is gone); a handler the user chose stays. Blocks on xdg-mime.
    static Outcome install(const QString& program);
};

}  // namespace tb::app
