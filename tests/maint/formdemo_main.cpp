// A small form on the real terminal for the end-to-end test: three masked
// fields, then one edit_line prompt, then the values read back on screen.
// With the argument "fatal" it misuses the form unit instead.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "maint/field_entry.h"
#include "maint/line_editor.h"
#include "maint/screen_toolkit.h"
#include "platform/renderer.h"

using namespace maint;

// Opens the console, starts the screen, mouse and field units in that order, then either takes the
// "fatal" path or runs one three-field form and one edit_line prompt. Both editors report through
// a status argument, which is drawn beside the edited text so that a watcher of the screen can
// read the outcome. Exit code 2 means the console did not open, and 0 means the demo reached its
// last key press.
int main(int argc, char** argv) {
    if (!platform::console_open("")) return 2;
    // Registered only after a successful open, so the console is also closed when the program ends
    // through std::exit and not by a return from main.
    std::atexit(platform::console_close);
    screen_startup();
    mouse_startup();
    field_entry_startup();

    draw_box(1, 1, 80, 25, 14, 1, 1);
    write_centered(1, 80, 2, 15, 4, " Form demo ");
    char adapter[40];
    std::snprintf(adapter, sizeof adapter, "Adapter %d segment %04X", adapter_type, video_segment);
    write_at(3, 23, 15, 1, adapter);
    if (argc > 1 && std::string_view(argv[1]) == "fatal") {
        IO_SetFields(41);
        return 1;
    }
    write_at(3, 5, 15, 1, "Question:");
    write_at(3, 7, 15, 1, "Answer:");
    write_at(3, 9, 15, 1, "Date:");

    bb::PString<255> question, answer, date;
    IO_SetFields(3);
    IO_AllowEscape(true);
    IO_DefineStr(1, 3, 2, 3, 2, 3, 6, question, std::string(40, '*'));
    IO_DefineStr(2, 1, 3, 1, 3, 3, 8, answer, std::string(20, '!'));
    IO_DefineStr(3, 2, 1, 2, 1, 3, 10, date, "##/##/##");
    cursor_normal();
    std::int16_t status = 0;
    IO_EditFields(status);
    cursor_hidden();
    IO_ResetFields();

    write_at(3, 14, 15, 1, "Status: " + int_to_text(status));
    write_at(3, 15, 15, 1, "Q=[" + question.str() + "]");
    write_at(3, 16, 15, 1, "A=[" + answer.str() + "]");
    write_at(3, 17, 15, 1, "D=[" + date.str() + "]");

    write_at(3, 19, 15, 1, "Name:");
    bb::PString<255> name;
    std::int16_t st = 0;
    // "Name:" fills columns 3 to 7, so starting the field at column 9 leaves one blank between
    // them.
    edit_line(9, 19, 10, 14, 0, name, st);
    write_at(3, 20, 15, 1, "Name=[" + name.str() + "] status " + int_to_text(st));

    write_centered(1, 80, 24, 15, 4, " Press any key ");
    // Holds the results on screen until a key arrives, because returning runs the exit handler
    // that closes the console.
    crt_readkey();
    return 0;
}
