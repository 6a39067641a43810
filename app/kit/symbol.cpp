#include "symbol.hpp"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(tb_symbols, "tambrel.kit.symbol")

namespace tb::app::kit {
namespace {

// Symbol name → Material Icons code point. Later views add their names here.
const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> names{
        {QStringLiteral("checkmark"), 0xe5ca},       // check
        {QStringLiteral("eye"), 0xe8f4},             // visibility
        {QStringLiteral("eye.slash"), 0xe8f5},       // visibility_off
        {QStringLiteral("arrow.up.right"), 0xf1e1},  // north_east
        // The kinds' badges.
        {QStringLiteral("person.fill"), 0xe7fd},                 // person
        {QStringLiteral("key.fill"), 0xe73c},                    // key
        {QStringLiteral("creditcard.fill"), 0xe870},             // credit_card
        {QStringLiteral("person.text.rectangle.fill"), 0xea67},  // badge
        {QStringLiteral("note.text"), 0xe873},                   // description
        {QStringLiteral("slider.horizontal.3"), 0xe429},         // tune
        {QStringLiteral("terminal.fill"), 0xeb8e},               // terminal
        {QStringLiteral("wifi"), 0xe63e},                        // wifi
        // The camera scanner's notices.
        {QStringLiteral("camera.fill"), 0xe412},       // photo_camera
        {QStringLiteral("video.slash.fill"), 0xe04c},  // videocam_off
        {QStringLiteral("building.columns.fill"), 0xe84f},       // account_balance
        {QStringLiteral("person.crop.rectangle.fill"), 0xe851},  // account_box
        {QStringLiteral("app.badge.checkmark.fill"), 0xef76},    // verified
        {QStringLiteral("server.rack"), 0xe875},                 // dns
        {QStringLiteral("person.badge.key.fill"), 0xe90d},       // fingerprint
        // Rows and vaults.
        {QStringLiteral("star.fill"), 0xe838},                 // star
        {QStringLiteral("folder"), 0xe2c7},                    // folder
        {QStringLiteral("folder.badge.person.crop"), 0xe2c9},  // folder_shared
        {QStringLiteral("lock.fill"), 0xe897},                 // lock
        // The quick-search panel.
        {QStringLiteral("magnifyingglass"), 0xe8b6},        // search
        {QStringLiteral("timer"), 0xe425},                  // timer
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},  // check_circle
        // The vault settings sheet and its developer pages.
        {QStringLiteral("key.horizontal"), 0xe0da},          // vpn_key
        {QStringLiteral("paperplane"), 0xe163},              // send
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},  // history
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},       // cancel
        {QStringLiteral("exclamationmark.shield"), 0xf012},  // gpp_bad
        {QStringLiteral("circle"), 0xe836},                             // radio_button_unchecked
        // The cloud-agent sheet's turned-down page.
        {QStringLiteral("xmark.circle"), 0xe888},  // highlight_off
        // The Settings tabs.
        {QStringLiteral("gearshape"), 0xe8b8},                        // settings
        {QStringLiteral("person.crop.circle"), 0xe853},               // account_circle
        {QStringLiteral("person.2"), 0xe7ef},                         // group
        // The workspace badges.
        {QStringLiteral("house"), 0xe88a},     // home
        {QStringLiteral("person.3"), 0xf233},  // groups
        {QStringLiteral("terminal"), 0xeb8e},                         // terminal
        {QStringLiteral("heart.text.square"), 0xe87d},                // favorite
        {QStringLiteral("square.and.arrow.down.on.square"), 0xe0c3},  // import_export
        // The browser window.
        {QStringLiteral("plus"), 0xe145},                  // add
        {QStringLiteral("lock.rectangle.stack"), 0xe899},  // lock_outline
        {QStringLiteral("key"), 0xe73c},                   // key
        {QStringLiteral("star"), 0xe83a},                  // star_border
        {QStringLiteral("tray"), 0xe156},                  // inbox
        {QStringLiteral("arrow.up.arrow.down"), 0xe164},   // sort
        // Recovery codes.
        {QStringLiteral("doc.on.clipboard"), 0xe14f},  // content_paste
        {QStringLiteral("doc.on.doc"), 0xe14d},        // content_copy
        // The item detail page.
        {QStringLiteral("ellipsis.circle"), 0xe5d3},  // more_horiz
        // The item's field cards.
        {QStringLiteral("qrcode"), 0xef6b},  // qr_code
        {QStringLiteral("qrcode.viewfinder"), 0xf206},  // qr_code_scanner
        // The sidebar; the sync states as the matching cloud glyphs.
        {QStringLiteral("square.grid.2x2"), 0xe9b0},                        // grid_view
        {QStringLiteral("shield.lefthalf.filled"), 0xe9e0},                 // shield
        {QStringLiteral("trash"), 0xe92e},                                  // delete_outline
        {QStringLiteral("cloud"), 0xe2bd},                                  // cloud
        {QStringLiteral("externaldrive.connected.to.line.below"), 0xe1db},  // storage
        {QStringLiteral("laptopcomputer"), 0xe31e},                         // laptop
        {QStringLiteral("suitcase"), 0xf235},                               // luggage
        {QStringLiteral("lock"), 0xe899},                                   // lock_outline
        {QStringLiteral("checkmark.icloud"), 0xe2bf},                       // cloud_done
        {QStringLiteral("exclamationmark.icloud"), 0xe2c2},                 // cloud_queue
        {QStringLiteral("icloud.slash"), 0xe2c1},                           // cloud_off
        {QStringLiteral("arrow.triangle.2.circlepath.icloud"), 0xeb5a},     // cloud_sync
        // The sign-in form and the account pane.
        {QStringLiteral("exclamationmark.circle"), 0xe001},       // error_outline
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627},  // sync
        {QStringLiteral("checkmark.circle"), 0xe92d},             // check_circle_outline
        {QStringLiteral("wifi.slash"), 0xe648},                   // wifi_off
        // Files: the kinds of stored files, the tiles' badges, the grid's menu
        // and the empty bucket.
        {QStringLiteral("photo"), 0xe3f4},                  // image
        {QStringLiteral("photo.stack"), 0xe413},            // photo_library
        {QStringLiteral("film"), 0xe02c},                   // movie
        {QStringLiteral("waveform"), 0xe1b8},               // graphic_eq
        {QStringLiteral("doc.text"), 0xe873},               // description
        {QStringLiteral("doc"), 0xe24d},                    // insert_drive_file
        {QStringLiteral("play.fill"), 0xe037},              // play_arrow
        {QStringLiteral("pencil"), 0xe3c9},                 // edit
        {QStringLiteral("rectangle.stack"), 0xe3b6},        // collections
        {QStringLiteral("square.and.arrow.down"), 0xe2c4},  // file_download
        {QStringLiteral("link"), 0xe157},                   // link
        {QStringLiteral("clock"), 0xe8b5},                  // schedule
        // The onboarding.
        {QStringLiteral("laptopcomputer.and.iphone"), 0xe1b1},      // devices
        {QStringLiteral("doc.viewfinder"), 0xe5fa},                 // document_scanner
        {QStringLiteral("keyboard"), 0xe312},                       // keyboard
        {QStringLiteral("chevron.right"), 0xe5cc},                  // chevron_right
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},  // warning
        {QStringLiteral("arrow.counterclockwise"), 0xf053},         // restart_alt
        {QStringLiteral("doc.text.fill"), 0xe873},                  // description
        {QStringLiteral("printer"), 0xe8ad},                        // print
        {QStringLiteral("lock.shield"), 0xe32a},                    // security
        // The detail page's Vaults card.
        {QStringLiteral("ellipsis"), 0xe5d3},  // more_horiz
        // Submenus and the new-item picker's rows.
        // The item editor's secret, date and SSH key rows and the generator.
        {QStringLiteral("wand.and.stars"), 0xe663},           // auto_fix_high
        {QStringLiteral("xmark"), 0xe5cd},                    // close
        {QStringLiteral("chevron.up.chevron.down"), 0xe5d7},  // unfold_more
        {QStringLiteral("arrow.clockwise"), 0xe5d5},          // refresh
        // The bucket menu.
        {QStringLiteral("person.badge.plus"), 0xe7fe},    // person_add
        {QStringLiteral("icloud.and.arrow.up"), 0xe2c3},  // cloud_upload
        {QStringLiteral("checkmark.shield"), 0xe8e8},     // verified_user
        {QStringLiteral("minus.circle"), 0xe15d},         // remove_circle_outline
        // The files pane.
        {QStringLiteral("photo.on.rectangle.angled"), 0xe413},  // photo_library
        {QStringLiteral("minus"), 0xe15b},                 // remove
        // The media viewer.
        {QStringLiteral("chevron.left"), 0xe5cb},  // chevron_left
        {QStringLiteral("info.circle"), 0xe88f},   // info_outline
        {QStringLiteral("pause.fill"), 0xe034},          // pause
        {QStringLiteral("speaker.wave.2.fill"), 0xe050},  // volume_up
        {QStringLiteral("speaker.slash.fill"), 0xe04f},   // volume_off
        // Password Health.
        {QStringLiteral("exclamationmark.triangle"), 0xf083},        // warning_amber
        {QStringLiteral("lock.open"), 0xe898},                       // lock_open
        {QStringLiteral("lock.rotation"), 0xeade},                   // lock_reset
        {QStringLiteral("calendar.badge.exclamationmark"), 0xe615},  // event_busy
        {QStringLiteral("checkmark.shield.fill"), 0xe8e8},           // verified_user
        {QStringLiteral("exclamationmark.shield.fill"), 0xf014},     // gpp_maybe
    };
    return names;
}

}  // namespace

QString symbol_glyph(const QString& name) {
    const auto found = table().constFind(name);
    if (found != table().constEnd()) return QString::fromUcs4(&*found, 1);
    static QSet<QString> logged;
    if (!name.isEmpty() && !logged.contains(name)) {
        logged.insert(name);
        qCWarning(tb_symbols) << "no glyph for symbol" << name;
    }
    return {};
}

}  // namespace tb::app::kit
