#pragma once
// The video BIOS (int 10h) as far as the maintenance screens ask it:
// function 0Fh (video mode), 1Ch (VGA state size), 12h (EGA information,
// MCGA video addressing), 01h (cursor shape), and the CGA status port 3DAh.
// A colour terminal answers as a VGA; a terminal without colours as a
// monochrome adapter in mode 7, unless another video device answers.
#include <cstdint>

namespace platform {

struct VideoRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

enum class VideoAdapter { from_terminal, mda, cga, ega, ega_mono, mcga, vga };

void video_int10(VideoRegs& r);

// Reads of I/O port 3DAh (bit 0 display enable/horizontal retrace, bit 3
// vertical retrace).
std::uint8_t cga_status_port();

VideoAdapter video_adapter();   // the one answering now (from_terminal resolved)

class VideoDevice {
public:
    virtual ~VideoDevice() = default;
    virtual VideoAdapter adapter() = 0;   // from_terminal: as the terminal's colours say
    virtual std::uint8_t status_port() = 0;
};
// Installed with the other devices (platform/devices.h); by default the
// terminal's, whose status port always shows a vertical retrace.

}  // namespace platform
