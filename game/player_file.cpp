#include "game/player_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "game/game_flow.h"
#include "game/record_file.h"
#include "game/score_order.h"
#include "game/screen.h"
#include "game/text_rules.h"

namespace game {

namespace {

constexpr std::size_t kSize = bb::PlayerRecord::size;
constexpr auto kSizeI = static_cast<std::int64_t>(kSize);
constexpr std::int64_t kBlock = 4096;  // records a search reads at a time

// Does not create the file: once start-up has run open_player_file, a file that will not open is
// an error and not a first use.
RecordFile open_or_die() {
    RecordFile f;
    int err = 0;
    if (!f.open(kPlayerFileName, false, &err)) file_failure(err);
    return f;
}

std::vector<bb::PlayerRecord> read_records(const RecordFile& f) {
    const std::int64_t n = f.record_count(kSize);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * kSize);
    if (n > 0) f.read_bytes(0, bytes.size(), bytes.data());
    if (f.byte_size() % kSizeI != 0) file_failure(100);
    std::vector<bb::PlayerRecord> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out.push_back(bb::PlayerRecord::from_bytes(bytes.data() + i * kSize));
    return out;
}

// Whether the record at `p` bears `name`: the whole counted string, length
// and characters. Every look-up of a player by name asks this.
bool bears_name(const std::uint8_t* p, const bb::PString<25>& name) {
    const std::size_t length = std::min<std::size_t>(p[0], 25);
    return length == name.size() && std::memcmp(p + 1, name.view().data(), length) == 0;
}

// Linear search from record `first` on, in blocks of records, so a search
// that stops early reads only that far; a torn record at the end is a read
// error once the search gets there.
template <typename Match>
std::optional<FoundPlayer> first_record(const RecordFile& f, std::int64_t first, Match match) {
    const std::int64_t n = f.record_count(kSize);
    if (first < n) {
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(std::min(n - first, kBlock)) * kSize]);
        for (; first < n; first += kBlock) {
            const std::int64_t count = std::min(kBlock, n - first);
            f.read_bytes(first * kSizeI, static_cast<std::size_t>(count) * kSize, block.get());
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint8_t* p = block.get() + i * kSizeI;
                if (match(p)) return FoundPlayer{bb::PlayerRecord::from_bytes(p), first + i};
            }
        }
    }
    if (f.byte_size() % kSizeI != 0) file_failure(100);
    return std::nullopt;
}

std::optional<FoundPlayer> search(const RecordFile& f, const bb::PString<25>& name, std::int64_t first = 0) {
    return first_record(f, first, [&](const std::uint8_t* p) { return bears_name(p, name); });
}

// What the last look-up of a name learnt, so that the add and the save
// that follow it in a game need not read the whole file again. It holds
// only for the same file (a sort or a deletion puts a new one in its
// place), whose records keep their places and names while it stays: writes
// in place rewrite a record under the name it bore, appends go at the end.
struct Seen {
    bb::PString<25> name;
    records::FileId file;
    std::int64_t searched = 0;   // records, from the first, without the name
    std::int64_t position = -1;  // the name's record; -1 not found
};
Seen g_seen;

void remember(const RecordFile& f, const bb::PString<25>& name, std::int64_t searched, std::int64_t position) {
    g_seen = Seen{name, f.file_id(), searched, position};
}

bool seen_here(const RecordFile& f, const bb::PString<25>& name) {
    return g_seen.name.view() == name.view() && g_seen.file == f.file_id();
}

// The caller must hold the exclusive lock, and the index must have been found or checked under
// that same lock, or another player's record could be overwritten.
void write_at(const RecordFile& f, std::int64_t index, const bb::PlayerRecord& r) {
    const auto b = r.to_bytes();
    f.write_record(index, kSize, b.data());
}

// The new file in the sorted order, put together `each` records at a time
// in `piece` from the records read, in the place of the file.
void write_in_order(RecordFile& f, const std::uint8_t* bytes, const ScoreOrder& order, std::uint8_t* piece,
                    std::size_t each) {
    // Records fetched ahead of the copy: in random order each may miss the
    // cache and the TLB (16 ahead left the copy waiting: 590 us for 100k
    // records against 220 us with 128).
    constexpr std::size_t kAhead = 128;
    records::Replacement out(f, kPlayerTempName);
    const std::size_t n = order.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t count = std::min(each, n - i);
        for (std::size_t j = 0; j < count; ++j, ++i) {
            if (i + kAhead < n) {
                const std::uint8_t* ahead = bytes + order[i + kAhead] * kSize;
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + kSize - 1);
            }
            std::memcpy(piece + j * kSize, bytes + order[i] * kSize, kSize);
        }
        out.append(piece, count * kSize);
    }
    out.commit();
}

}  // namespace

std::string scoreboard_row(const bb::PlayerRecord& r) {
    std::string row(21, ' ');
    row += r.name.view();
    if (r.name.size() < 25) row.append(25 - r.name.size(), ' ');
    const std::string score = score_text(r.score.to_double());
    // The score is right-aligned in 10 columns, so "150" gets 7 blanks. A longer one gets a single
    // blank, because 10 minus its length would wrap round to a huge unsigned count.
    if (score.size() > 10)
        row += ' ';
    else
        row.append(10 - score.size(), ' ');
    row += score;
    return row;
}

void sort_records(std::vector<bb::PlayerRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * kSize);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].to_bytes(bytes.data() + i * kSize);
    ScoreOrder order;
    order.compute(bytes.data(), records.size());
    if (!order.moved()) return;
    std::vector<bb::PlayerRecord> sorted;
    sorted.reserve(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted.push_back(records[order[i]]);
    records.swap(sorted);
}

bb::PlayerRecord make_player_record(const bb::PString<25>& name, double score, std::int16_t level,
                                    const platform::DateTime& when) {
    bb::PlayerRecord r;
    r.name = name;
    r.score = bb::Real6::from_double(score);
    r.year = static_cast<std::uint16_t>(when.year);
    r.month = static_cast<std::uint16_t>(when.month);
    r.day = static_cast<std::uint16_t>(when.day);
    r.day_of_week = static_cast<std::uint16_t>(when.day_of_week);
    r.level = level;
    return r;
}

void open_player_file() {
    RecordFile f;
    // Opened only to learn whether the file is there; the handle is local and is not kept for
    // later calls.
    if (f.open(kPlayerFileName, false)) return;
    show_line(Color::red, "BRNBPLYR.DAT not found. New player file has been created.");
    int err = 0;
    if (!f.open(kPlayerFileName, true, &err)) file_failure(err);
}

std::optional<FoundPlayer> find_player(const bb::PString<25>& name) {
    RecordFile f = open_or_die();
    f.lock_shared();
    auto found = search(f, name);
    remember(f, name, found ? found->position : f.record_count(kSize), found ? found->position : -1);
    return found;
}

FoundPlayer add_player(const bb::PString<25>& name) {
    RecordFile f = open_or_die();
    f.lock_exclusive();
    // Only what was appended since a search of this file found no such name.
    const std::int64_t n = f.record_count(kSize);
    const bool searched = seen_here(f, name) && g_seen.position < 0 && g_seen.searched <= n;
    auto found = search(f, name, searched ? g_seen.searched : 0);
    if (!found) {
        auto r = make_player_record(name, 0, 0, platform::now());
        r.score = bb::Real6{};  // six zero bytes
        const auto b = r.to_bytes();
        found = FoundPlayer{r, f.append_record(kSize, b.data())};
    }
    remember(f, name, found->position, found->position);
    return *found;
}

void save_player(const bb::PString<25>& name, double score, std::int16_t level, double score_at_start) {
    RecordFile f = open_or_die();
    f.lock_exclusive();
    std::optional<FoundPlayer> found;
    // The record where this game found or added it, while the file is the same.
    if (seen_here(f, name) && g_seen.position >= 0 && g_seen.position < f.record_count(kSize)) {
        bb::PlayerRecord::Bytes b{};
        f.read_record(g_seen.position, kSize, b.data());
        if (bears_name(b.data(), name)) found = FoundPlayer{bb::PlayerRecord::from_bytes(b), g_seen.position};
    }
    if (!found) found = search(f, name);
    const auto today = platform::now();
    if (!found) {
        const auto b = make_player_record(name, score, level, today).to_bytes();
        const std::int64_t at = f.append_record(kSize, b.data());
        remember(f, name, at, at);
        return;
    }
    const double on_disk = found->record.score.to_double();
    if (on_disk != score_at_start) {
        score = on_disk + (score - score_at_start);
        level = static_cast<std::int16_t>(level_for_score(score));
    }
    write_at(f, found->position, make_player_record(name, score, level, today));
    remember(f, name, found->position, found->position);
}

std::vector<bb::PlayerRecord> read_all_players() {
    RecordFile f = open_or_die();
    f.lock_shared();
    return read_records(f);
}

// Case counts, so the caller brings the typed text into the case of the stored names.
bool name_has_prefix(const bb::PString<25>& name, std::string_view typed) {
    const std::string_view n = name.view();
    return n.size() >= typed.size() && n.substr(0, typed.size()) == typed;
}

std::optional<FoundPlayer> find_player_by_prefix(std::string_view typed) {
    RecordFile f = open_or_die();
    f.lock_shared();
    return first_record(f, 0, [&](const std::uint8_t* p) {
        bb::PString<25> name;
        name.load(p);
        return name_has_prefix(name, typed);
    });
}

bool drain_player(const FoundPlayer& opponent, double points) {
    RecordFile f = open_or_die();
    f.lock_exclusive();
    std::optional<FoundPlayer> at;
    if (opponent.position < f.record_count(kSize)) {
        bb::PlayerRecord::Bytes b{};
        f.read_record(opponent.position, kSize, b.data());
        if (bears_name(b.data(), opponent.record.name))
            at = FoundPlayer{bb::PlayerRecord::from_bytes(b), opponent.position};
    }
    if (!at) at = search(f, opponent.record.name);
    if (!at) return false;
    double s = at->record.score.to_double() - points;
    if (s < 0) s = 0;
    at->record.score = bb::Real6::from_double(s);
    write_at(f, at->position, at->record);
    return true;
}

std::vector<bb::PlayerRecord> sort_player_records(std::size_t top) {
    // Under the lock only what must see the file as no other node changes
    // it: the read, the sort, the new file down and flushed, the rename.
    // The memory is sized and faulted in before it, from the file's size
    // now (a file grown meanwhile gets more under it), and given back after
    // the close that ends it, with the replaced file. The records are the
    // file's own pages, mapped. A file of more than two windows is read a
    // window at a time, its pages dropped behind the pass that takes the
    // keys, so that the keys, the sort and the file are never all in memory
    // at once; a smaller one is faulted in by the key pass, a large run of
    // pages a fault, and stays for the copy, or is copied by the sort
    // straight into a buffer of the file's size, written in one piece.
    constexpr std::int64_t kSlack = 64;        // records appended meanwhile
    constexpr std::size_t kWindow = 1 << 16;   // records the key pass holds
    constexpr std::size_t kMostPiece = 24576;  // records a write: 1 MB, few writes
    ScoreOrder order;
    records::Pages piece;
    records::FileView view;
    RecordFile f = open_or_die();
    const auto guess = static_cast<std::size_t>(f.record_count(kSize) + kSlack);
    order.reserve(guess);
    // A file that is not large gets a buffer of its size, which its records
    // may go straight into in their order (see ScoreOrder::sort_into).
    const bool whole_piece = guess <= 2 * kWindow && guess <= ScoreOrder::kCountedMost;
    const std::size_t each = std::min(guess, kMostPiece);
    if (whole_piece)
        piece.reserve_on_heap(guess * kSize);
    else
        piece.reserve(each * kSize);

    f.lock_exclusive();
    view = f.view_all();
    if (view.size() % kSize != 0) file_failure(100);
    const std::size_t n = view.size() / kSize;
    const std::uint8_t* bytes = view.data();
    const bool in_windows = n > 2 * kWindow;
    for (std::size_t at = 0; at < n; at += kWindow) {
        order.add(bytes + at * kSize, std::min(kWindow, n - at));
        if (in_windows) view.drop_below((at + kWindow) * kSize);
    }
    bool placed = false;
    if (whole_piece && !in_windows)
        placed = order.sort_into(bytes, piece.data(), piece.capacity());
    else
        order.sort();
    if (placed) {
        records::Replacement out(f, kPlayerTempName);
        out.append(piece.data(), n * kSize);
        out.commit();
    } else if (order.moved()) {
        if (in_windows) view.fault_in();
        write_in_order(f, bytes, order, piece.data(), each);
    }
    std::vector<bb::PlayerRecord> out;
    for (std::size_t i = 0; i < order.size() && i < top; ++i)
        out.push_back(bb::PlayerRecord::from_bytes(placed ? piece.data() + i * kSize : bytes + order[i] * kSize));
    return out;
}

std::vector<bb::PlayerRecord> sort_player_file(std::size_t top) {
    show_line(Color::none, "Sorting Player File...");
    return sort_player_records(top);
}

void show_scoreboard() {
    {
        // The inner block ends this handle's life before the sort opens the file again for itself.
        RecordFile f = open_or_die();  // a player file that cannot be opened here is fatal
    }
    clear_or_newline();
    const auto top = sort_player_file(20);
    clear_or_newline();
    show_line(Color::yellow, "                          Top 20 Brainbrawl Mongers");
    show_newline();
    show_color(Color::white);
    for (const auto& r : top) show_line(Color::none, scoreboard_row(r));
    show_newline();
    show_text(Color::green, "                                 Press any key ");
    wait_key();
}

}  // namespace game
