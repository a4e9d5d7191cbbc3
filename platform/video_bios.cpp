#include "platform/video_bios.h"

namespace platform {

void video_int10(VideoRegs&) {}
std::uint8_t cga_status_port() { return 0x09; }
void video_use_adapter(VideoAdapter) {}
VideoAdapter video_adapter() { return VideoAdapter::vga; }
void video_script_status(std::vector<std::uint8_t>) {}
std::uint64_t cga_status_reads() { return 0; }
void cga_reset_status_reads() {}

}  // namespace platform
