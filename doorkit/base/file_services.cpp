#include "doorkit/base/file_services.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "doorkit/base/utils.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/wait.h"

namespace kit {

namespace {

void local_console(std::string_view bytes) { platform::console_write(bytes); }

[[noreturn]] void default_fatal(std::string_view message) {
    console_line(message);
    std::exit(99);
}

ConsoleWriter console_writer = local_console;
FatalHandler fatal_handler = nullptr;

FileName current_name;
int last_result = 0;
int last_error = 0;
bool write_short = false;
// May be written from a signal handler through set_open_retries, hence the type. file_open looks
// at it after a failed try, so switching it off also stops retries already under way.
volatile sig_atomic_t open_retries = 1;

constexpr int open_attempts = 5;
constexpr std::uint32_t retry_pause_ms = 3000;

// Takes the platform's outcome of the call just made.
int note(long result) {
    last_error = platform::dos_error();
    last_result = result < 0 ? -1 : static_cast<int>(std::min<long>(result, 0x7FFFFFFF));
    return last_result;
}

void set_current_name(std::string_view cleaned) { current_name = cleaned; }

// Start address of each live block with its rounded size, so dos_freemem can refuse a foreign
// pointer and give back exactly what was charged.
std::map<std::uint8_t*, std::uint32_t> blocks;
std::uint32_t memory_limit = 655360;
std::uint32_t memory_used = 0;

}  // namespace

void set_open_retries(bool on) { open_retries = on ? 1 : 0; }

void set_console_writer(ConsoleWriter w) { console_writer = w ? w : local_console; }

void console_line(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    console_writer(line);
}

void set_fatal_handler(FatalHandler h) { fatal_handler = h; }

namespace {
FatalHandler error_handler = nullptr;
}

void set_error_handler(FatalHandler h) { error_handler = h; }

// A handler that returns falls through to kit_fatal, which ends the process, so this function does
// not return either way.
void kit_error(std::string_view message) {
    if (error_handler != nullptr) error_handler(message);
    kit_fatal("Error: " + std::string(message));
}

void kit_fatal(std::string_view message) {
    if (fatal_handler != nullptr) fatal_handler(message);
    else default_fatal(message);
    std::exit(99);
}

const char* operation_name(int operation) {
    static const char* const names[] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ",
                                        "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};
    if (operation < 0 || operation > 9) return "?";
    return names[operation];
}

std::string dos_error_text(int code) {
    switch (code) {
    case 2: return "FILE NOT FOUND";
    case 3: return "DIR NOT FOUND";
    case 4: return "TOO MANY OPEN FILES";
    case 5: return "ACCESS DENIED";
    default: return std::to_string(code);
    }
}

std::string clean_file_name(std::string_view name) {
    std::string s(name);
    trim_right(s);
    if (s.empty()) s = "Nul";
    return s;
}

// Works from last_error and current_name as they stand, so it must run before another file call
// replaces them.
void report_file_error(int operation) {
    if (last_error == 0) return;
    console_line(" DOS error [" + dos_error_text(last_error) + "] on file [" + current_name.str() +
                 "] during [" + operation_name(operation) + "]");
    last_result = -1;
}

int file_open(std::string_view name, int access) {
    std::string n = clean_file_name(name);
    set_current_name(n);
    for (int attempt = 1; attempt <= open_attempts; ++attempt) {
        int h = note(platform::dos_open(n, access));
        if (h >= 0) return h;
        // A missing file is an ordinary answer: no report and no waiting.
        if (last_error == 2) return -1;
        report_file_error(op_open);
        if (!open_retries) break;
        tick_delay(retry_pause_ms);
    }
    last_result = -1;
    return -1;
}

int file_create(std::string_view name) {
    std::string n = clean_file_name(name);
    set_current_name(n);
    int h = note(platform::dos_create(n));
    if (h < 0) report_file_error(op_creat);
    return h < 0 ? -1 : h;
}

int file_read(int handle, void* buf, unsigned count) {
    int n = note(platform::dos_read(handle, buf, count));
    if (n < 0) report_file_error(op_read);
    return n;
}

int file_write(int handle, const void* buf, unsigned count) {
    int n = note(platform::dos_write(handle, buf, count));
    // A failed write counts as short too. A write that merely moved fewer bytes prints no report,
    // so callers must compare the count or ask file_write_short.
    write_short = n < 0 || static_cast<unsigned>(n) < count;
    if (n < 0) report_file_error(op_write);
    return n;
}

bool file_write_short() { return write_short; }

std::int32_t file_seek_record(int handle, std::uint16_t record, std::uint16_t size) {
    // Widened before multiplying: 65535 * 65535 is 4294836225, which fits 32 unsigned bits but not
    // a signed int.
    std::uint32_t offset = static_cast<std::uint32_t>(record) * size;
    std::int64_t p = platform::dos_seek(handle, offset, 0);
    // Success is noted as 0, so file_result does not give the position after a seek; the return
    // value does.
    note(p < 0 ? -1 : 0);
    if (p < 0) {
        report_file_error(op_rseek);
        return -1;
    }
    return static_cast<std::int32_t>(p);
}

std::int32_t file_seek(int handle, std::int32_t offset, int method) {
    std::int64_t p = platform::dos_seek(handle, offset, method);
    note(p < 0 ? -1 : 0);
    if (p < 0) {
        report_file_error(op_lseek);
        return -1;
    }
    return static_cast<std::int32_t>(p);
}

void file_close(int handle) { note(platform::dos_close(handle) ? 0 : -1); }

// A failure prints nothing; the caller finds it in file_result or file_error_code.
void file_delete(std::string_view name) {
    std::string n = clean_file_name(name);
    set_current_name(n);
    note(platform::dos_delete(n) ? 0 : -1);
}

bool file_exists(std::string_view name) {
    std::string n = clean_file_name(name);
    set_current_name(n);
    return note(platform::dos_exists(n) ? 0 : -1) == 0;
}

const FileName& current_file_name() { return current_name; }
int file_result() { return last_result; }
int file_error_code() { return last_error; }

// ---- shared text files

void assign_shared(SharedTextFile& f, std::string_view name) {
    f.name = name;
    // A file still open on f is not closed here: its handle would be forgotten and its buffered
    // output lost, so call text_close first.
    f.handle = -1;
    f.mode = SharedTextFile::Mode::closed;
    f.buffer = f.own_buffer;
    f.buffer_size = sizeof f.own_buffer;
    f.pos = f.end = 0;
    f.at_eof = false;
    f.io_result = 0;
    set_current_name(clean_file_name(name));
}

// The caller keeps ownership of buffer, which must outlive its use here. Bytes still buffered are
// dropped, so call this after assign_shared, which goes back to the built-in buffer, and before
// the first read or write.
void set_text_buffer(SharedTextFile& f, std::uint8_t* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        buffer = f.own_buffer;
        size = sizeof f.own_buffer;
    }
    f.buffer = buffer;
    f.buffer_size = size;
    f.pos = f.end = 0;
}

namespace {

void flush_output(SharedTextFile& f) {
    if (f.mode != SharedTextFile::Mode::output || f.end == 0) return;
    int w = file_write(f.handle, f.buffer, static_cast<unsigned>(f.end));
    if (w != static_cast<int>(f.end)) f.io_result = 101;
    // Emptied even after a failed or short write: text_write needs the room back, or its loop
    // would never end. The loss shows as 101 in io_result.
    f.end = 0;
}

int opened(SharedTextFile& f, SharedTextFile::Mode mode) {
    f.pos = f.end = 0;
    f.at_eof = false;
    if (f.handle < 0) {
        f.mode = SharedTextFile::Mode::closed;
        // Falls back to 2 so that a failed open cannot return 0, which means success.
        f.io_result = file_error_code() != 0 ? file_error_code() : 2;
        return f.io_result;
    }
    f.mode = mode;
    f.io_result = 0;
    return 0;
}

void close_if_open(SharedTextFile& f) {
    if (f.mode != SharedTextFile::Mode::closed) text_close(f);
}

}  // namespace

int text_reset(SharedTextFile& f) {
    close_if_open(f);
    f.handle = file_open(f.name.view(), 0);
    return opened(f, SharedTextFile::Mode::input);
}

int text_rewrite(SharedTextFile& f) {
    close_if_open(f);
    f.handle = file_create(f.name.view());
    return opened(f, SharedTextFile::Mode::output);
}

int text_append(SharedTextFile& f) {
    close_if_open(f);
    int h = file_open(f.name.view(), 2);
    if (h < 0) {
        f.handle = file_create(f.name.view());
        return opened(f, SharedTextFile::Mode::output);
    }
    f.handle = h;
    // A device (a terminal, a pipe) has no end to look behind.
    std::int64_t size = platform::dos_seek(h, 0, 2);
    if (size > 0x7FFFFFFF) size = 0;
    if (size > 0) {
        // The last 128-byte block, and the byte before it: whether a mark
        // there begins a line.
        auto block = static_cast<std::int32_t>((size - 1) / 128 * 128);
        const std::int32_t from = block > 0 ? block - 1 : 0;
        std::uint8_t tail[129];
        file_seek(h, from, 0);
        int n = file_read(h, tail, static_cast<unsigned>(size - from));
        auto at = static_cast<std::int32_t>(size);
        // An end-of-file mark is a Ctrl-Z that begins a line or that no line
        // end follows. One inside a line that its CR LF ends was written as
        // part of the line (a caller's name, say) and says nothing about
        // where the text ends: the next line goes after that line, not over
        // the rest of it.
        int last_lf = -1;
        for (int i = 0; i < n; ++i)
            if (tail[i] == '\n') last_lf = i;
        for (int i = block - from; i < n; ++i) {
            if (tail[i] != 26) continue;
            const bool line_start = from + i == 0 || tail[i - 1] == '\n';
            if (line_start || i > last_lf) {
                at = from + i;
                break;
            }
        }
        file_seek(h, at, 0);
        // Whatever lay behind the end-of-file mark was never part of the text;
        // cut it so that it cannot surface behind the new lines.
        if (at < size) file_write(h, tail, 0);
    }
    return opened(f, SharedTextFile::Mode::output);
}

void text_write(SharedTextFile& f, std::string_view bytes) {
    if (f.mode != SharedTextFile::Mode::output) {
        f.io_result = 105;
        return;
    }
    while (!bytes.empty()) {
        std::size_t room = f.buffer_size - f.end;
        std::size_t n = std::min(room, bytes.size());
        std::memcpy(f.buffer + f.end, bytes.data(), n);
        f.end += n;
        bytes.remove_prefix(n);
        // Flushing as soon as the buffer is full leaves room for at least one byte on the next
        // pass. Less than a full buffer stays in memory until text_close or later writes fill it.
        if (f.end == f.buffer_size) flush_output(f);
    }
}

void text_writeln(SharedTextFile& f, std::string_view bytes) {
    text_write(f, bytes);
    text_write(f, "\r\n");
}

namespace {

// Shows the next byte without using it up, refilling a spent buffer. The end is remembered in
// at_eof: after a Ctrl-Z, an empty read or a read error, later calls give -1 without touching the
// file.
int peek_byte(SharedTextFile& f) {
    if (f.mode != SharedTextFile::Mode::input || f.at_eof) return -1;
    if (f.pos == f.end) {
        int n = file_read(f.handle, f.buffer, static_cast<unsigned>(f.buffer_size));
        f.pos = 0;
        f.end = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (f.end == 0) {
            f.at_eof = true;
            return -1;
        }
    }
    int c = f.buffer[f.pos];
    if (c == 26) {
        f.at_eof = true;
        return -1;
    }
    return c;
}

}  // namespace

int text_next_byte(SharedTextFile& f) {
    int c = peek_byte(f);
    if (c >= 0) ++f.pos;
    return c;
}

std::string text_read_line(SharedTextFile& f, std::size_t max) {
    std::string line;
    if (f.mode != SharedTextFile::Mode::input) {
        f.io_result = 104;
        return line;
    }
    for (;;) {
        int c = text_next_byte(f);
        if (c < 0 || c == '\n') break;
        if (c == '\r') {
            // Peeking may refill the buffer, so a CR LF pair split across two reads still counts
            // as one line end.
            if (peek_byte(f) == '\n') text_next_byte(f);
            break;
        }
        if (line.size() < max) line += static_cast<char>(c);
    }
    return line;
}

// May read from the file to find out. Also true when f is not open for input.
bool text_eof(SharedTextFile& f) { return peek_byte(f) < 0; }

void text_close(SharedTextFile& f) {
    if (f.mode == SharedTextFile::Mode::closed) return;
    flush_output(f);
    file_close(f.handle);
    f.handle = -1;
    f.mode = SharedTextFile::Mode::closed;
    f.pos = f.end = 0;
}

// ---- DOS memory

std::uint32_t dos_paragraphs(std::uint32_t bytes) {
    // Widened because bytes + 15 can pass 32 bits. 17 bytes give 32 / 16 = 2 paragraphs.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(bytes) + 15) / 16);
}

void dos_getmem(std::uint8_t*& p, std::uint32_t bytes) {
    std::uint64_t size = static_cast<std::uint64_t>(dos_paragraphs(bytes)) * 16;
    std::uint8_t* block = nullptr;
    // The subtraction cannot wrap, since set_dos_memory_limit keeps the limit at or above what is
    // in use. Whole paragraphs are charged, 32 bytes for a request of 17. Blocks come zeroed, and
    // a request for 0 still allocates one byte but charges nothing.
    if (size <= memory_limit - memory_used)
        block = static_cast<std::uint8_t*>(std::calloc(std::max<std::uint64_t>(size, 1), 1));
    if (block == nullptr) {
        p = nullptr;
        kit_fatal("dos_getmem: can't allocate " + std::to_string(bytes) + " bytes.");
    }
    blocks[block] = static_cast<std::uint32_t>(size);
    memory_used += static_cast<std::uint32_t>(size);
    p = block;
}

void dos_freemem(std::uint8_t*& p) {
    if (p == nullptr) return;
    auto it = blocks.find(p);
    // kit_fatal does not return, so the iterator is valid below.
    if (it == blocks.end()) kit_fatal("dos_freemem: dispose failure");
    memory_used -= it->second;
    blocks.erase(it);
    std::free(p);
    p = nullptr;
}

std::uint32_t largest_dos_block() { return (memory_limit - memory_used) / 16 * 16; }

void set_dos_memory_limit(std::uint32_t bytes) { memory_limit = std::max(bytes, memory_used); }

std::uint32_t dos_memory_in_use() { return memory_used; }

// ---- tick delay

void tick_delay(std::uint32_t ms) {
    // Milliseconds at 55 a tick, cut to 16 bits: 100 ticks read 5500, while 1192 ticks make 65560
    // and read 24.
    auto reading = [] { return static_cast<std::uint32_t>(((platform::bios_ticks() & 0xFFFF) * 55) & 0xFFFF); };
    const std::uint32_t start = reading();
    const std::uint64_t until = static_cast<std::uint64_t>(start) + ms;
    for (;;) {
        std::uint32_t r = reading();
        // A reading below start means the count has wrapped. From start 65000 with ms 3000, until
        // is 68000, which no 16-bit reading reaches, so the drop below start ends the loop.
        if (r > until || r < start) return;
        // The reading climbs about one unit a millisecond until it wraps at 65536.
        std::uint64_t goal = std::min<std::uint64_t>(until + 1, 65536);
        // At least 10 ms, so the loop does not spin while the reading stands still between ticks.
        platform::sleep_ms(static_cast<int>(std::max<std::uint64_t>(goal - r, 10)));
    }
}

}  // namespace kit
