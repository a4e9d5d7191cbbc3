#pragma once
// Buffered reading on the shared file layer: the fast line reader and its
// line file, the record reader with its cache, and the file copy and move.
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/base/file_services.h"
#include "shared/pstring.h"

namespace kit {

// The next line of an input text file, at most max - 1 characters (max is
// at most 256). LF ends a line, CR is dropped, Ctrl-Z is the end of the file.
// A character beyond the limit is lost and ends the line; the rest of the
// physical line is the next line. At the end of the file: the text "\x1A".
std::string read_line_fast(SharedTextFile& f, int max);

// The one line file: opened for input with an 8704-byte buffer.
bool open_line_file(std::string_view name);
void close_line_file();
SharedTextFile& line_file();
bool line_file_open();

struct RecordReader {
    FileName name;
    int handle = -1;
    std::uint16_t capacity = 0;
    std::uint16_t record_size = 0;
    std::uint16_t buffer_size = 0;
    std::uint8_t* buffer = nullptr;
    std::uint16_t base = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    bool backward = false;
};

// True when the last open failed or the last read found no more records.
bool reader_status();

// Opens the file for reading only.
void record_open(RecordReader& r, std::string_view name, std::uint16_t capacity,
                 std::uint16_t record_size);
// Copies the next record (record_size bytes) into destination.
void record_read(RecordReader& r, void* destination);
void record_seek(RecordReader& r, std::uint16_t record);
std::uint16_t record_position(const RecordReader& r);
void record_close(RecordReader& r);

// Copies in 61440-byte blocks. On a full disk the incomplete copy is deleted
// and "Sorry, no disk space for " + destination goes to the message sink.
// True when the destination is a complete copy.
bool copy_file(std::string_view source, std::string_view destination);
// Renames, or copies and then deletes the source once the copy is complete.
void move_file(std::string_view source, std::string_view destination);

// Where copy_file's disk-space message goes: the door points this at its
// log_message (caller, local screen and caller log); default the console.
using MessageSink = void (*)(std::string_view text);
void set_message_sink(MessageSink sink);

}  // namespace kit
