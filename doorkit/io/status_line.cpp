/*
 * Draws two rows of call and caller data below the output window and keeps output from scrolling
 * over them. A redraw saves the cursor, lifts the window limit, writes one of four layouts, then
 * restores limit and cursor. The layouts place their fields through pad_to_column, which reads the
 * live cursor, so the order of the writes decides where a field lands.
 */
#include "doorkit/io/status_line.h"

#include <string>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "shared/names.h"

namespace kit {

namespace {

void put(std::string_view text) { window_write(text); }
void new_line() { put("\r\n"); }

// The caller's own texts from USERS: shown, so without control bytes.
std::string users_text(std::size_t offset, std::size_t width) {
    return bb::without_controls(user_rec().text(offset, width));
}

// On a network the node number stands out in the normal colour; otherwise the row starts with the
// space alone. The status colour must be back before the layout goes on.
void node_prefix() {
    if (pcb_dat().networked) {
        set_normal_attr();
        put(pcb_dat().node_number.view());
        set_status_attr();
    }
    put(" ");
}

void help_layout() {
    put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
    put("\x18\x19");
    put("=+/-5min  v");
    put(kit_version);
    // The spaces also cover what the layout drawn before left on this row. The second row needs
    // none: its text is 79 characters long.
    pad_to_column(79);
    new_line();
    put("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

void caller_details_layout() {
    node_prefix();
    put(" ");
    put(users_text(UsersRecord::o_data_phone, 13));
    put(" /  ");
    put(users_text(UsersRecord::o_home_phone, 13));
    put("  E/D: ");
    put(users_text(UsersRecord::o_exp_date, 6));
    // The password is never shown, whatever its length.
    put("  P/W: ************");
    pad_to_column(79);
    new_line();
    put("  C1: ");
    put(users_text(UsersRecord::o_comment1, 30));
    put("   C2: ");
    put(users_text(UsersRecord::o_comment2, 30));
    pad_to_column(79);
}

void conference_layout() {
    node_prefix();
    put("      M.........1.........2.........3.........4.........5.........6.........");
    pad_to_column(79);
    new_line();
    // The place of conference 0 stays a space: the door marks no conference.
    put(" Areas:  ");
    pad_to_column(79);
}

void normal_layout() {
    node_prefix();
    put("(");
    put(door().connect_speed.view());
    if (pcb_sys().error_corrected()) put("E");
    put(") ");
    put(door().full_name.view());
    put(" - ");
    put(users_text(UsersRecord::o_city, 24));
    // The name ends in column 66 whatever its length: one of 10 characters starts at 57. If the
    // city runs past that, the cursor moves back and the name overwrites its end.
    pad_to_column(67 - static_cast<int>(door().program_name.size()));
    put(door().program_name.view());
    put(" ");
    put(pcb_sys().time_on());
    set_flag_attr();
    put(std::string(1, pcb_sys().next_call_flag()));
    set_status_attr();
    put(time_hhmm());
    put(" ");
    new_line();

    // Without a positive level the caller's figures are left out and the row starts with the
    // flags.
    if (door().security_level > 0) {
        put(" (");
        put(yymmdd_to_display(user_rec().date_last_on()));
        put(")  #On=");
        put(int_text(user_rec().times_on()));
        put("  Sec");
        put(std::to_string(user_rec().u8(UsersRecord::o_last_conference)));
        put("=");
        put(int_text(door().security_level));
        put("  Up=");
        put(int_text(user_rec().up_files()));
        put("/");
        put(mbf_double_k_text(user_rec().ul_bytes_mbf()));
        put("k  Dn=");
        put(int_text(user_rec().dl_files()));
        put("/");
        put(mbf_double_k_text(user_rec().dl_bytes_mbf()));
        put("k");
    }
    put("  (");
    if (pcb_sys().printer_on()) put("P");
    if (pcb_sys().page_bell_on()) put("B");
    if (pcb_sys().caller_alarm_on()) put("A");
    put(")");
    // This P is the door's own printer echo (Alt-P); the one in brackets is the PCBOARD.SYS flag
    // (F3).
    if (printer_echo()) put("P");
    if (debug_log_open()) put("F");
    pad_to_column(66);
    put(std::string(1, activity_code()));
    put(" (Home)=Help ");
}

}  // namespace

// Moving back erases nothing; the next text overwrites what is there. The loop relies on each
// space moving the cursor right, so the column must lie within the row.
void pad_to_column(int column) {
    if (cursor_column() > column) {
        set_cursor(column, cursor_row());
        return;
    }
    while (cursor_column() < column) put(" ");
}

void draw_status_line(int layout) {
    set_status_line_shown(true);
    end_call_if_carrier_lost();

    int col = cursor_column();
    int row = cursor_row();
    // The cursor goes back to this place at the end, and must not come to rest on the status rows.
    if (row > window_bottom()) row = window_bottom();

    // The status rows lie outside the limited window, so the limit has to go before the cursor can
    // be set there.
    set_full_window();
    set_cursor(1, window_bottom() + 1);
    set_status_attr();
    if (!pcb_sys().display_on()) {
        // A sysop who switched the display off gets a blank screen at every redraw.
        set_normal_attr();
        clear_window();
        // The screen was just cleared, so output starts again at the top instead of at the saved
        // place.
        col = 1;
        row = 1;
    } else {
        switch (layout) {
            case 1: help_layout(); break;
            case 2: conference_layout(); break;
            case 3: caller_details_layout(); break;
            default: normal_layout(); break;
        }
    }
    set_normal_attr();
    set_window_limit(window_bottom());
    set_cursor(col, row);
}

void init_status_line() {
    set_normal_attr();
    // Text already standing where the status rows will go is scrolled up first, while the window
    // is still unlimited.
    if (cursor_row() > window_bottom()) window_write("\r\n\r\n");
    set_window_limit(window_bottom());
    set_cursor(1, window_bottom());
    draw_status_line(0);
}

void remove_status_line() {
    // The full window stays in force afterwards, so output may use these two rows until a status
    // line is drawn again.
    set_full_window();
    for (int row : {window_bottom() + 2, window_bottom() + 1}) {
        set_cursor(1, row);
        clear_to_line_end();
    }
    set_cursor(1, window_bottom());
    set_status_line_shown(false);
}

}  // namespace kit
