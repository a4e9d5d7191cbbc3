/*
 * Starts the maintenance program, shows its main menu and ends it. open_data_files has to run
 * first, because the menu counts the players in the file it opens. maint_menu handles one key per
 * call, so a caller repeats it to stay in the program. Every ending here goes through maint_stop,
 * whose exception unwinds the stack, so destructors run on the way to the top.
 */
#include "maint/maint_menu.h"

#include <cerrno>
#include <cstdlib>

#include "maint/data_files.h"
#include "maint/player_records.h"
#include "maint/question_maint.h"
#include "maint/screen_toolkit.h"
#include "maint/text_output.h"
#include "platform/renderer.h"

namespace maint {

void maint_stop(int exit_code) { throw ProgramEnd{exit_code}; }

std::string record_count_title(long count) { return " " + std::to_string(count) + " User Records on File "; }

void open_data_files() {
    clear_screen();
    cursor_hidden();
    const int err = open_player_file();
    // Only a missing file is made anew; any other refusal must not cost
    // the players an existing file holds.
    if (err != 0 && err != ENOENT) io_error_stop("open", player_file_name, err);
    // The question files first: a start in the wrong directory stops there
    // and leaves no new player file behind.
    for (int c = 1; c <= category_count; ++c) {
        // Zero means the file opened. On a failure the files are closed before maint_stop throws,
        // as nothing after it in this function runs.
        if (open_question_file(c) == 0) continue;
        text_colors(4, 0);
        write_line(std::string(question_file_names[c - 1]) + " not found. Program aborted.");
        close_question_files();
        close_player_file();
        maint_stop(0);
    }
    if (err != 0) {
        text_colors(4, 0);
        write_line("BRNBPLYR.DAT not found. New player file has been created.");
        create_player_file();
        write_text("Press any key ");
        wait_key();
    }
}

void maint_menu() {
    text_colors(15, 0);
    clear_screen();
    long count;
    {
        // The lock covers just the count and ends with this block, so a menu waiting for a key
        // does not hold the player file.
        PlayerFileLock lock;
        count = player_count();
    }
    write_centered(1, 80, 7, 15, 4, record_count_title(count));
    draw_box(23, 8, 57, 14, 14, 1, 1);
    write_centered(1, 80, 9, 15, 1, " 1 - Add a Player         ");
    write_centered(1, 80, 10, 15, 1, " 2 - List Players         ");
    write_centered(1, 80, 11, 15, 1, " 3 - Delete a Player      ");
    write_centered(1, 80, 12, 15, 1, " 4 - Question Maintenance ");
    write_centered(1, 80, 13, 15, 1, " 5 - Exit                 ");
    switch (read_menu_key()) {
        case '1': new_player_form(); break;
        case '2': list_players(); break;
        case '3': delete_menu(); break;
        case '4': question_maintenance(); break;
        // No break is needed: maint_exit throws and does not return.
        case '5': maint_exit();
        default: break;
    }
}

void maint_exit() {
    clear_screen();
    write_line("Later!");
    close_player_file();
    cursor_normal();
    maint_stop(0);
}

}  // namespace maint
