/*
 * Adds, lists and deletes player records through full-screen prompts. Input is typed first and the
 * file is locked afterwards, so a slow typist holds nobody up. Both deletions work the same way:
 * under one lock they copy the records to keep into a temporary file, then put it in place of the
 * player file. Dates are compared as YYMMDD numbers, built alike from the typed cut-off and from
 * the record.
 */
#include "maint/player_records.h"

#include <algorithm>
#include <vector>

#include "maint/data_files.h"
#include "maint/line_editor.h"
#include "maint/screen_toolkit.h"
#include "maint/text_output.h"
#include "shared/names.h"

namespace maint {

namespace {

std::string two_digits(int v) {
    std::string s = int_to_text(v);
    return s.size() < 2 ? "0" + s : s;
}

// 1989 gives "89".
std::string year_digits(int year) { return right_text(int_to_text(year), 2); }

void title_row(int fg, int bg, std::string_view title) {
    write_at(1, 1, fg, bg, repeat_char(80, ' '));
    write_centered(1, 80, 1, fg, bg, title);
}

void list_page_frame() {
    clear_screen();
    draw_box(1, 1, 80, 25, 9, 1, 0);
    write_at(1, 1, 0, 3, repeat_char(80, ' '));
    write_at(2, 1, 0, 3, "Rec#");
    write_at(8, 1, 0, 3, "Name");
    write_at(41, 1, 0, 3, "Score");
    write_at(56, 1, 0, 3, "Level");
    write_at(71, 1, 0, 3, "Last On");
    // list_players writes its lines from this position in these colours, so both are set after the
    // headings are drawn.
    goto_xy(1, 2);
    text_colors(15, 1);
}

}  // namespace

std::string pad_right(std::string_view text, int width) {
    std::string s(text);
    // The difference is taken in signed long, so a text longer than width gives a negative number,
    // not a huge one, and max turns it into 1. A 30-character text at width 28 comes out 31 long.
    s.append(static_cast<std::size_t>(std::max<long>(1, width - static_cast<long>(text.size()))), ' ');
    return s;
}

std::string pad_left(std::string_view text, int width) {
    std::string s(static_cast<std::size_t>(std::max<long>(1, width - static_cast<long>(text.size()))), ' ');
    s += text;
    return s;
}

std::string last_on_text(const bb::PlayerRecord& r) {
    std::string month = int_to_text(r.month);
    if (month.size() < 2) month = " " + month;
    return month + "-" + two_digits(r.day) + "-" + year_digits(r.year);
}

std::string player_list_line(long record_number, const bb::PlayerRecord& r) {
    return " " + pad_left(std::to_string(record_number), 4) + "  " + pad_right(r.name.view(), 28) +
           pad_left(real_to_text(r.score.to_double(), 0), 10) + pad_left(int_to_text(r.level), 15) +
           std::string(9, ' ') + last_on_text(r);
}

// Year first, so that the number sorts by date: "070389" becomes "890703". Needs six characters;
// substr throws when its start lies past the end of the text.
std::string cutoff_digits(std::string_view in) {
    std::string s(in.substr(4, 2));
    s += in.substr(0, 2);
    s += in.substr(2, 2);
    return s;
}

// Text that is not a number reads as 0. No date key is below that, so such a cut-off keeps every
// player.
double cutoff_key(std::string_view mmddyy) { return text_to_real(cutoff_digits(mmddyy)); }

double date_key(const bb::PlayerRecord& r) {
    // Month and day must be two digits wide here: without the zeros 3 July 1989 would be 8973, not
    // 890703, and the order would be lost.
    return text_to_real(year_digits(r.year) + two_digits(r.month) + two_digits(r.day));
}

// The cut-off day itself is kept: with 890703, a player last on at 890703 stays and one at 890702
// goes.
bool kept_by_date(const bb::PlayerRecord& r, double cutoff) { return !(date_key(r) < cutoff); }

std::string deletion_line(const bb::PlayerRecord& r, bool kept) {
    return pad_right(r.name.view(), 28) + last_on_text(r) + (kept ? " Kept" : " Deleted");
}

bool marked_deleted(const bb::PlayerRecord& r) { return r.name == deleted_name; }

bb::PlayerRecord new_player(std::string_view typed_name, double score, int level, const platform::DateTime& today) {
    bb::PlayerRecord r;
    // As the door writes its callers: PCBoard's form, padded to 25, so the
    // caller of that name plays on with this record.
    std::string name = bb::name_form(typed_name).substr(0, 25);
    // substr has capped the name at 25, so resize can only add spaces.
    name.resize(25, ' ');
    r.name = name;
    r.score = bb::Real6::from_double(score);
    r.year = static_cast<std::uint16_t>(today.year);
    r.month = static_cast<std::uint16_t>(today.month);
    r.day = static_cast<std::uint16_t>(today.day);
    r.day_of_week = static_cast<std::uint16_t>(today.day_of_week);
    r.level = static_cast<std::int16_t>(level);
    return r;
}

void new_player_form() {
    clear_screen();
    write_at(1, 2, 15, 0, " Player name: ");
    bb::PString<255> name;
    std::int16_t status = 0;
    // status is not looked at in this form. Esc leaves the text empty, so here it ends the form at
    // the length test below, while at score or level it counts as 0 and the form goes on.
    edit_line(15, 2, 25, 14, 0, name, status);
    // Measured after name_form, the form in which the name is stored. Leaving here adds nothing to
    // the file.
    if (bb::name_form(name.view()).size() < 3) return;

    write_at(1, 3, 15, 0, "       score: ");
    bb::PString<255> score_text;
    edit_line(15, 3, 9, 14, 0, score_text, status);
    double score = text_to_real(score_text.view());

    write_at(1, 4, 15, 0, "       level: ");
    bb::PString<255> level_text;
    edit_line(15, 4, 3, 14, 0, level_text, status);
    int level = text_to_int(level_text.view());

    bb::PlayerRecord r = new_player(name.view(), score, level, platform::now());
    PlayerFileLock lock;
    append_player(r);
}

void list_players() {
    std::vector<bb::PlayerRecord> players;
    {
        // A snapshot: the lock is not held while the sysop reads the pages.
        PlayerFileLock lock;
        players = read_all_players();
    }
    list_page_frame();
    if (players.empty()) return;
    int line = 1;
    for (std::size_t i = 0; i < players.size();) {
        write_line(player_list_line(static_cast<long>(i) + 1, players[i]));
        ++i;
        ++line;
        // Falls through to the key prompt when the page is full or the records run out. With 30
        // players the prompt comes after record 23 and again after record 30. The 23 lines fill
        // rows 2 to 24, between the headings and the prompt on row 25.
        if (line <= players_per_page && i < players.size()) continue;
        text_colors(15, 0);
        write_centered(1, 80, 25, 15, 4, " Press any key ");
        wait_key();
        line = 1;
        if (i >= players.size()) return;
        list_page_frame();
    }
}

void delete_menu() {
    clear_screen();
    draw_box(1, 1, 14, 5, 0, 4, 1);
    write_centered(1, 14, 2, 15, 4, "Delete by?");
    write_at(3, 3, 14, 4, "1 - Date");
    write_at(3, 4, 14, 4, "2 - Rec #");
    switch (read_menu_key()) {
        case '1': delete_by_date(); break;
        case '2': delete_by_record(); break;
        default: break;
    }
}

void delete_by_date() {
    clear_screen();
    title_row(15, 4, " Delete Users by Date ");
    write_at(1, 3, 15, 0, "Enter date (MMDDYY): ");
    bb::PString<255> input;
    std::int16_t status = 0;
    edit_line(23, 3, 6, 0, 7, input, status);
    // Stops before any file is touched; the slicing of the date below relies on six characters
    // being there.
    if (input.size() < 6) {
        beep();
        write_centered(1, 80, 12, 15, 4, " Invalid date entered! Deletion aborted ");
        write_centered(1, 80, 24, 15, 1, " Press a key ");
        wait_key();
        return;
    }
    std::string_view in = input.view();
    clear_screen();
    title_row(0, 3, " Deleting all users before " + std::string(in.substr(0, 2)) + "/" + std::string(in.substr(2, 2)) +
                        "/" + std::string(in.substr(4, 2)) + " ");
    double cutoff = cutoff_key(in);
    {
        // Held from the count to the replacement, so a record that another holder of the lock
        // might add cannot fall between the copy and the switch.
        PlayerFileLock lock;
        create_temp_player_file();
        write_line();
        long n = player_count();
        for (long i = 0; i < n; ++i) {
            // Records are read by index from 0, whereas the list shows them numbered from 1.
            bb::PlayerRecord r = read_player(i);
            bool kept = kept_by_date(r, cutoff);
            if (kept) append_temp_player(r);
            write_line(deletion_line(r, kept));
        }
        replace_player_file();
    }
    text_colors(15, 4);
    write_text(" Press a key ");
    text_colors(15, 0);
    wait_key();
}

void delete_by_record() {
    clear_screen();
    title_row(15, 1, "Delete User by Record #");
    write_at(1, 3, 11, 0, "Record # to delete? ");
    bb::PString<255> text;
    std::int16_t status = 0;
    edit_line(21, 3, 2, 0, 7, text, status);
    long number = text_to_int(text.view());
    {
        PlayerFileLock lock;
        long n = player_count();
        // Also catches empty or non-numeric input, which text_to_int turns into 0. The return
        // releases the lock, and no temporary file has been made yet.
        if (number < 1 || number > n) return;
        bb::PlayerRecord chosen = read_player(number - 1);
        write_at(30, 12, 15, 0, "Deleting " + chosen.name.str());
        // The chosen record counts as renamed "DELETED" without being written
        // back: until the replacement is in place the player file stays whole.
        create_temp_player_file();
        for (long i = 0; i < n; ++i) {
            bb::PlayerRecord r = i == number - 1 ? chosen : read_player(i);
            // Leaves out the chosen record and any that already carry the deleted name. Later
            // players move up: once record 3 is gone, the old 4 is listed as 3.
            if (i == number - 1 || marked_deleted(r)) continue;
            append_temp_player(r);
        }
        replace_player_file();
    }
    write_centered(1, 80, 20, 15, 4, " Press a key ");
    wait_key();
}

// Call it with the lock held and the temporary file complete, as both deletions do: whatever was
// not appended is gone afterwards.
void replace_player_file() { commit_temp_player_file(); }

}  // namespace maint
