/*
 * Gives the door buffered line and record reading plus file copy and move, all on the shared file
 * layer. A single module-wide line file owns one heap buffer from open to close. Record readers
 * keep a window of whole records starting at base: seeking moves index inside the window or
 * empties it, and reading refills an exhausted window before copying a record out. Open and read
 * results land in one status flag shared by the readers, so it must be checked before another
 * reader is used. Moving falls back on copying when the rename fails.
 */
#include "doorkit/base/readers.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.h"

namespace kit {

namespace {

constexpr std::uint32_t line_buffer_size = 8704;
constexpr std::uint32_t copy_block = 61440;
constexpr std::uint32_t record_cache_limit = 65024;

SharedTextFile the_line_file;
std::uint8_t* line_buffer = nullptr;
bool line_open = false;

bool status = false;

void console_sink(std::string_view text) { console_line(text); }
MessageSink message_sink = console_sink;

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(s.size(), n))); }

// Reads as many whole records as the buffer holds at the file's position.
std::uint16_t fill(RecordReader& r) {
    int n = file_read(r.handle, r.buffer, r.buffer_size);
    if (n <= 0) return 0;
    // The division drops a partial record at the end: 1000 bytes with 400-byte records count as 2.
    return static_cast<std::uint16_t>(static_cast<unsigned>(n) / r.record_size);
}

bool refill(RecordReader& r) {
    if (r.buffer == nullptr || r.record_size == 0) return false;
    // After a seek below the window, a quarter of the capacity is loaded ahead of the target, so
    // further steps back hit the cache. With capacity 100 and target 500, the window starts at 475
    // and index becomes 25.
    if (r.backward && r.count == 0) {
        std::uint16_t a = r.base;
        std::uint16_t back = r.capacity / 4;
        record_seek(r, a <= back ? 0 : static_cast<std::uint16_t>(a - back));
        file_seek_record(r.handle, r.base, r.record_size);
        r.index = 0;
        r.count = fill(r);
        record_seek(r, a);
    } else {
        r.base = static_cast<std::uint16_t>(r.base + r.count);
        r.index = 0;
        // From the record boundary, not wherever a short read left the file:
        // another node may have added to the file meanwhile.
        file_seek_record(r.handle, r.base, r.record_size);
        r.count = fill(r);
    }
    return r.index < r.count;
}

}  // namespace

std::string read_line_fast(SharedTextFile& f, int max) {
    const std::size_t keep = static_cast<std::size_t>(std::clamp(max, 1, 256) - 1);
    std::string line;
    for (;;) {
        int c = text_next_byte(f);
        if (c < 0) {
            // A last line without LF is returned as text first; the end marker waits for a call
            // that finds nothing.
            if (line.empty()) line.assign(1, '\x1A');
            return line;
        }
        if (c == '\n') return line;
        if (c == '\r') continue;
        if (line.size() == keep) return line;   // this character is lost
        line += static_cast<char>(c);
    }
}

bool open_line_file(std::string_view name) {
    close_line_file();
    if (name.empty()) return false;
    assign_shared(the_line_file, name);
    if (text_reset(the_line_file) != 0) return false;
    dos_getmem(line_buffer, line_buffer_size);
    set_text_buffer(the_line_file, line_buffer, line_buffer_size);
    line_open = true;
    return true;
}

void close_line_file() {
    if (!line_open) return;
    text_close(the_line_file);
    // The file must let go of the buffer before it is freed.
    set_text_buffer(the_line_file, nullptr, 0);
    dos_freemem(line_buffer);
    line_open = false;
}

SharedTextFile& line_file() { return the_line_file; }
bool line_file_open() { return line_open; }

bool reader_status() { return status; }

void record_open(RecordReader& r, std::string_view name, std::uint16_t capacity,
                 std::uint16_t record_size) {
    r.name = name;
    r.record_size = record_size;
    // Capping the capacity keeps the byte size within 16 bits: 400-byte records allow at most 162,
    // or 64800 bytes.
    r.capacity = record_size == 0 ? 0 : std::min<std::uint16_t>(capacity, record_cache_limit / record_size);
    r.buffer_size = static_cast<std::uint16_t>(r.capacity * record_size);
    r.base = r.index = r.count = 0;
    r.backward = true;
    r.buffer = nullptr;
    // The reader never writes: a file another program owns (PCBoard's node
    // status file) needs to grant a read, no more.
    r.handle = record_size == 0 ? -1 : file_open(name, 0);
    status = r.handle == -1;
    if (r.handle != -1) dos_getmem(r.buffer, r.buffer_size);
}

void record_seek(RecordReader& r, std::uint16_t record) {
    // A target equal to base + count stays in the window with index at count, so the next read
    // refills forward from there.
    if (record < r.base || record > r.base + r.count) {
        r.backward = record < r.base;
        r.base = record;
        r.index = 0;
        r.count = 0;
        if (r.handle != -1) file_seek_record(r.handle, record, r.record_size);
    } else {
        r.index = static_cast<std::uint16_t>(record - r.base);
    }
}

void record_read(RecordReader& r, void* destination) {
    // When no record is left, destination is untouched and only the status tells the caller.
    if (r.index == r.count && !refill(r)) {
        status = true;
        return;
    }
    std::memcpy(destination, r.buffer + static_cast<std::size_t>(r.index) * r.record_size, r.record_size);
    ++r.index;
    status = false;
}

std::uint16_t record_position(const RecordReader& r) { return static_cast<std::uint16_t>(r.base + r.index); }

void record_close(RecordReader& r) {
    if (r.buffer == nullptr) return;
    file_close(r.handle);
    dos_freemem(r.buffer);
    r.handle = -1;
}

void set_message_sink(MessageSink sink) { message_sink = sink ? sink : console_sink; }

bool copy_file(std::string_view source, std::string_view destination) {
    const std::string src = cut(source, 65);
    const std::string dst = cut(destination, 65);
    int in = file_open(src, 0);
    if (in == -1) return false;
    int out = file_create(dst);
    if (out == -1) {
        file_close(in);
        return false;
    }
    std::uint8_t* block = nullptr;
    dos_getmem(block, copy_block);
    int n = 0;
    int w = 0;
    bool read_failed = false;
    // A block written short of full size ends the loop, be it the file's tail or a full disk.
    // 100000 bytes go as 61440 and 38560; an exact multiple ends on an empty block.
    do {
        n = file_read(in, block, copy_block);
        if (n < 0) {
            read_failed = true;
            n = 0;
        }
        w = file_write(out, block, static_cast<unsigned>(n));
    } while (w == static_cast<int>(copy_block));
    dos_freemem(block);
    file_close(in);
    file_close(out);
    if (read_failed) {
        // The source could not be read to its end: no copy at all rather than a short one.
        file_delete(dst);
        return false;
    }
    // Fewer bytes written than read in the last block means the disk filled up.
    if (w != n) {
        file_delete(dst);
        message_sink("Sorry, no disk space for " + dst);
        return false;
    }
    return true;
}

void move_file(std::string_view source, std::string_view destination) {
    const std::string src = clean_file_name(source);
    const std::string dst = clean_file_name(destination);
    if (!platform::dos_rename(src, dst)) {
        // The source goes only when its copy is whole: a full disk keeps it.
        if (copy_file(src, dst)) file_delete(src);
        return;
    }
    // A renamed file keeps its old date; rewriting its first byte gives it the current one.
    int h = file_open(dst, 2);
    if (h == -1) return;
    std::uint8_t first = 0;
    int n = file_read(h, &first, 1);
    // An empty file has no byte to rewrite and keeps its date.
    if (n == 1) {
        file_seek(h, 0, 0);
        file_write(h, &first, 1);
    }
    file_close(h);
}

}  // namespace kit
