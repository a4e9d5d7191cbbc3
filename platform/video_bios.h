#pragma once
// The video BIOS (int 10h) as far as the maintenance screens ask it:
// function 0Fh (video mode), 1Ch (VGA state size), 12h (EGA information,
// MCGA video addressing), 01h (cursor shape), and the CGA status port 3DAh.
// A colour terminal answers as a VGA; a terminal without colours as a
// monochrome adapter in mode 7. Tests choose the adapter and script the port.
#include <cstdint>
#include <vector>

namespace platform {

struct VideoRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

enum class VideoAdapter { from_terminal, mda, cga, ega, ega_mono, mcga, vga };

void video_int10(VideoRegs& r);

// Reads of I/O port 3DAh (bit 0 display enable/horizontal retrace, bit 3
// vertical retrace).
std::uint8_t cga_status_port();

// Tests: the adapter that answers; a script of status port values read in
// turn (after the last the port shows a vertical retrace); a read counter.
void video_use_adapter(VideoAdapter a);
VideoAdapter video_adapter();   // the one answering now (from_terminal resolved)
void video_script_status(std::vector<std::uint8_t> values);
std::uint64_t cga_status_reads();
void cga_reset_status_reads();

}  // namespace platform
