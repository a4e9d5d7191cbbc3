#pragma once
// The kit's file layer: every file the kit touches is opened shared
// (deny-none), opens that fail for any reason but a missing file are tried
// five times with a pause, and every DOS error is reported in one fixed line
// on the local console. Also the shared text files, the DOS memory blocks
// and the tick delay.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/pstring.h"

namespace kit {

// Where the one-line reports and memory-failure texts go: the local console
// (platform::console_write) unless the program points it elsewhere.
using ConsoleWriter = void (*)(std::string_view bytes);
void set_console_writer(ConsoleWriter w);
void console_line(std::string_view text);   // text + CR LF through the writer

// Fatal stops of the kit's base (memory blocks). The door points this at
// door_fatal; the default writes the message and exits with code 99. A
// handler that returns is followed by exit(99) all the same.
using FatalHandler = void (*)(std::string_view message);
void set_fatal_handler(FatalHandler h);
[[noreturn]] void kit_fatal(std::string_view message);
// Error stops of the kit's layers below the door ("Can't open: ..."): the
// door points this at door_error (two bells, "Error: " + message, its fatal
// path); the default goes to kit_fatal with the same "Error: " text.
void set_error_handler(FatalHandler h);
[[noreturn]] void kit_error(std::string_view message);

// Operation numbers of the error report.
enum FileOperation { op_open = 0, op_creat, op_close, op_times, op_read, op_write,
                     op_rseek, op_lseek, op_lock, op_unlck };
const char* operation_name(int operation);
std::string dos_error_text(int code);   // 2..5 by name, others in decimal

int file_open(std::string_view name, int access);   // 0 read, 1 write, 2 both; handle or -1
// Off: a refused open is reported once and not tried again, for a program
// asked to stop, whose exit must not wait 15 seconds a file. Signal-safe.
void set_open_retries(bool on);
int file_create(std::string_view name);
int file_read(int handle, void* buf, unsigned count);         // bytes or -1
int file_write(int handle, const void* buf, unsigned count);  // bytes written or -1
bool file_write_short();          // the last write moved fewer bytes than asked
std::int32_t file_seek_record(int handle, std::uint16_t record, std::uint16_t size);
std::int32_t file_seek(int handle, std::int32_t offset, int method);   // position or -1
void file_close(int handle);
void file_delete(std::string_view name);
bool file_exists(std::string_view name);
void report_file_error(int operation);   // nothing when the last call succeeded

// DOS names never passed 64 characters; Linux paths do, and a cut name
// opens another file or none, so file names keep up to 255.
using FileName = bb::PString<255>;

const FileName& current_file_name();
int file_result();        // the last call's result: -1 after a failure
int file_error_code();    // the last call's DOS error code, 0 after success
// Trailing blanks and control characters go; an empty name is "Nul".
std::string clean_file_name(std::string_view name);

// A text file opened through the layer: standard reset / rewrite / append,
// line reads and writes, a buffer of 128 bytes in the record unless another
// is set.
struct SharedTextFile {
    enum class Mode { closed, input, output };
    FileName name;
    int handle = -1;
    Mode mode = Mode::closed;
    std::uint8_t own_buffer[128] = {};
    std::uint8_t* buffer = own_buffer;
    std::size_t buffer_size = sizeof own_buffer;
    std::size_t pos = 0;   // next byte in the buffer
    std::size_t end = 0;   // bytes held (input) or filled (output)
    bool at_eof = false;   // an end-of-file mark or the end of the file was met
    int io_result = 0;     // 0, or the DOS error / 101 (disk write error) / 103 (not open)

    SharedTextFile() = default;
    SharedTextFile(const SharedTextFile&) = delete;
    SharedTextFile& operator=(const SharedTextFile&) = delete;
};

void assign_shared(SharedTextFile& f, std::string_view name);
void set_text_buffer(SharedTextFile& f, std::uint8_t* buffer, std::size_t size);
int text_reset(SharedTextFile& f);     // 0, or non-zero (2 when missing)
int text_rewrite(SharedTextFile& f);
// Over a trailing Ctrl-Z (one that begins a line or that no line end
// follows; one inside a whole line is part of it); creates a missing file.
int text_append(SharedTextFile& f);
void text_write(SharedTextFile& f, std::string_view bytes);
void text_writeln(SharedTextFile& f, std::string_view bytes);   // + CR LF
// One line of an input file: CR LF, LF or CR end it; a Ctrl-Z or the end of
// the file ends the input. The line is cut to max characters, the rest of the
// physical line skipped.
std::string text_read_line(SharedTextFile& f, std::size_t max = 255);
bool text_eof(SharedTextFile& f);
void text_close(SharedTextFile& f);
// The next byte of an input file, -1 at the end (buffer refilled as needed).
int text_next_byte(SharedTextFile& f);

// DOS memory blocks: the heap, within the DOS memory pool's size.
std::uint32_t dos_paragraphs(std::uint32_t bytes);   // (bytes + 15) / 16
void dos_getmem(std::uint8_t*& p, std::uint32_t bytes);   // failure: fatal stop
void dos_freemem(std::uint8_t*& p);                        // unknown block: fatal stop
std::uint32_t largest_dos_block();
void set_dos_memory_limit(std::uint32_t bytes);   // default 640 KB
std::uint32_t dos_memory_in_use();

// Waits ms by the BIOS tick count (55 ms a tick), through the platform wait.
void tick_delay(std::uint32_t ms);

}  // namespace kit
