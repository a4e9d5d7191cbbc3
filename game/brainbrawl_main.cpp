// brainbrawl: the door. The kit's modules come up in their fixed order,
// the kit takes over the line, and the game runs until door_exit.
#include "doorkit/frame/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "game/game_flow.h"

int main(int argc, char** argv) {
    kit::local_screen_init();
    kit::init_file_names(argc, argv);
    kit::flush_serial_queues();
    kit::close_debug_log();
    kit::door_startup();
    kit::door.program_name = "Brainbrawl 2.0";
    game::run_game();
}
