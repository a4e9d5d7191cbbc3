// The game's one pass: welcome, who is playing, the once-a-day rule, the
// level display, the category menu for ever, and the end of the game.
#pragma once
#include <string>
#include <vector>

namespace game {

[[noreturn]] void run_game();
void clear_or_newline();
void show_welcome();
void show_instructions();
void show_level();
void category_menu();
[[noreturn]] void end_game();

// The two 7-line block-letter titles of the welcome screen.
std::vector<std::string> welcome_title_lines();

}  // namespace game
