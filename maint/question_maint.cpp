/*
 * Lets the sysop pick a category and then either page through its questions or change one of them.
 * The menu passes its choice on as a CategoryPurpose, and the category travels as 1 to 5 into the
 * listing or the form. Records are read and written by an index from 0, while the screens show and
 * accept numbers from 1. An edited question is written back only after the form ends with status
 * 0.
 */
#include "maint/question_maint.h"

#include <string>

#include "maint/data_files.h"
#include "maint/field_entry.h"
#include "maint/line_editor.h"
#include "maint/screen_toolkit.h"
#include "maint/text_output.h"

namespace maint {

void question_maintenance() {
    clear_screen();
    draw_box(1, 1, 80, 25, 14, 1, 1);
    write_at(2, 2, 15, 4, repeat_char(78, ' '));
    write_centered(1, 80, 2, 15, 4, "Question Maintenance");
    write_at(30, 12, 15, 1, "1 - List Questions");
    write_at(30, 13, 15, 1, "2 - Edit Questions");
    switch (read_menu_key()) {
        case '1': pick_category(CategoryPurpose::listing); break;
        case '2': pick_category(CategoryPurpose::editing); break;
        default: break;
    }
}

void pick_category(CategoryPurpose purpose) {
    draw_box(25, 16, 55, purpose == CategoryPurpose::listing ? 23 : 24, 15, 3, 1);
    write_centered(25, 55, 17, 1, 3, "Which category?");
    for (int i = 0; i < category_count; ++i) write_centered(25, 55, 18 + i, 0, 3, category_menu_texts[i]);
    std::uint8_t key = read_menu_key();
    // Other keys, 0 for an extended one included, leave without a choice; past this test key - '0'
    // is 1 to 5, as the title table needs.
    if (key < '1' || key > '5') return;
    if (purpose == CategoryPurpose::listing)
        list_questions(key - '0');
    else
        edit_question(key - '0');
}

void list_questions(int category) {
    follow_question_file(category);
    draw_box(1, 1, 80, 25, 5, 1, 1);
    long n = question_count(category);
    int row = 2;
    // A question takes two rows, starting at row 2, so after eleven of them row is 24 and the page
    // is full. An empty category skips the loop and returns without a prompt.
    for (long i = 0; i < n;) {
        bb::QuestionRecord q = read_question(category, i);
        ++i;
        write_at(3, row, 14, 1, std::to_string(i));
        write_at(9, row, 15, 1, q.question.view());
        write_at(9, row + 1, 11, 1, q.answer.view());
        row += 2;
        if (row <= 23 && i < n) continue;
        write_centered(1, 80, 25, 15, 4, " Press any key or ESC to quit");
        if (read_menu_key() == keycode::esc || i >= n) return;
        fill_region(2, 2, 79, 24, 15, 1);
        draw_box(1, 1, 80, 25, 5, 1, 1);
        row = 2;
    }
}

void edit_question(int category) {
    follow_question_file(category);
    draw_box(1, 1, 80, 25, 0, 4, 1);
    write_centered(1, 80, 1, 0, 7, edit_titles[category - 1]);
    write_at(3, 3, 15, 4, "Enter the question number to edit:");
    bb::PString<255> number_text;
    std::int16_t status = 0;
    edit_line(38, 3, 4, 15, 0, number_text, status);
    long number = text_to_int(number_text.view());
    // Empty or non-numeric text comes back from text_to_int as 0 and is refused here, like a
    // number past the last question.
    if (number < 1 || number > question_count(category)) return;

    bb::QuestionRecord q = read_question(category, number - 1);
    // The form works on copies, so q still holds the stored texts for the comparison after it.
    bb::PString<255> question = q.question.view();
    bb::PString<255> answer = q.answer.view();

    write_at(3, 22, 14, 4, "[End]               Save changes");
    write_at(3, 23, 14, 4, "[Esc]               Abort changes");
    write_at(3, 24, 14, 4, "[Tab] or [Enter]    Toggle between fields");

    IO_SetFields(2);
    IO_SetBeep(false);
    IO_AllowEscape(true);
    IO_DefineStr(1, 2, 2, 2, 2, 3, 6, question, std::string(60, '*'));
    IO_DefineStr(2, 1, 1, 1, 1, 3, 8, answer, std::string(30, '!'));
    cursor_normal();
    std::int16_t form_status = 0;
    IO_EditFields(form_status);
    cursor_hidden();
    IO_ResetFields();
    if (form_status != 0) return;

    // Unchanged fields keep their stored bytes, the unused tail included.
    if (question.view().substr(0, 60) != q.question.view()) q.question = question.view();
    if (answer.view().substr(0, 30) != q.answer.view()) q.answer = answer.view();
    write_question(category, number - 1, q);
}

}  // namespace maint
