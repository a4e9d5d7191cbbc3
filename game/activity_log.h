// BRNBRWL.LOG: one line per game, attack and outcome, framed by separators;
// readable from the menu a page of 23 lines at a time.
#pragma once
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace game {

inline constexpr std::string_view kLogFileName = "BRNBRWL.LOG";

std::string date_text(const platform::DateTime& d);
std::string date_text();  // today

// The line kinds, without their CR LF. Names lose their trailing padding.
std::string separator_line();
std::string game_start_line(std::string_view date, std::string_view player);
std::string attack_line(std::string_view player, std::string_view opponent);
std::string drained_line(std::string_view player, std::string_view opponent);
std::string attack_failed_line(std::string_view player);

void open_activity_log();
void close_activity_log();
void log_line(std::string_view text);
void log_separator();
void log_game_start(std::string_view player);
void log_attack(std::string_view player, std::string_view opponent);
void log_drained(std::string_view player, std::string_view opponent);
void log_attack_failed(std::string_view player);

void read_activity_log();

}  // namespace game
