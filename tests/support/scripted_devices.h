#pragma once
// Scripted printer, speaker, mouse and video hardware: what the programs
// send is recorded, what they read comes from the test.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_bios.h"

namespace bbtest {

// Printers: characters are recorded; a printer may be made to time out
// after a number of characters.
void printer_use_script();
void printer_use_devices();
std::string printer_script_output(int n);
void printer_script_fail_after(int n, int chars);   // -1: never
void printer_script_clear();

// Speaker: tones are recorded, nothing rings.
void speaker_use_script();
std::vector<int> speaker_tones();   // hz of every tone started, in order
void speaker_clear();

// Mouse: always present; moves and buttons come from the test.
void mouse_use_script();
void mouse_use_terminal();
void mouse_script_move(int dx, int dy);   // pixels
void mouse_script_buttons(int b);

// Video: the adapter that answers; a script of status port values read in
// turn (after the last the port shows a vertical retrace); a read counter.
void video_use_adapter(platform::VideoAdapter a);
void video_script_status(std::vector<std::uint8_t> values);
std::uint64_t cga_status_reads();
void cga_reset_status_reads();

}  // namespace bbtest
