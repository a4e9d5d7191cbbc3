/*
 * Carries score packets between boards and their league's hub. The entry points near the end take
 * the run lock, open the log and branch by role into a member half or a hub half. An import reads
 * the waiting files in sequence order, checks each against the settings and the kept file, then
 * either refuses it or stores its contents before deleting it. An export spends a new sequence
 * number in the kept file before any packet reaches an outbound folder. The kept file ties the
 * runs together: each half reads it afresh from disk, so an export sees what the import before it
 * stored.
 */
#include "league/league.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "records/record_file.h"
#include "shared/records.h"
#include "shared/rounding.h"

namespace league {

namespace {

Day today() {
    const platform::DateTime t = platform::now();
    return Day{static_cast<std::uint16_t>(t.year), static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day)};
}

// Sequence numbers follow the clock (seconds since 2000), and always rise:
// a board whose kept file is lost goes on above what its peers have seen.
std::uint32_t next_sequence(std::uint32_t last) {
    const platform::DateTime t = platform::now();
    // The later of clock and last + 1 wins. One day into 2000 the clock gives 86400: after 100 the
    // next number is 86400, after 86400 (a second export in the same second) it is 86401.
    const std::int64_t s = (platform::calendar_ms(t) - platform::calendar_ms(platform::make_date_time(2000, 1, 1))) / 1000;
    // A clock set before 2000, or one too far on for 32 bits, counts as 0, which leaves last + 1
    // to decide.
    const std::uint32_t clock_seq = s > 0 && s < 0xFFFFFFF0LL ? static_cast<std::uint32_t>(s) : 0;
    return std::max(last + 1, clock_seq);
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string day_text(const Day& d) {
    if (d.empty()) return "never";
    // Even a five-digit year with three-digit month and day takes 13 characters and the closing
    // zero, so 16 bytes hold it.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.year, d.month, d.day);
    return buf;
}

void make_folder(const std::string& dir) {
    if (dir.empty()) return;
    // Creates each parent in turn: "a/b/c" makes "a", "a/b", then "a/b/c". Starting at 1 keeps the
    // leading slash of an absolute path from being tried as an empty name.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) records::fail("create", part, errno, true);
    }
    // mkdir reports EEXIST for a plain file of that name too, so only this check tells a folder
    // from a file.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ConfigError(dir + ": not a folder");
}

// The whole file, or nothing when it is not there; `limit` bytes at most
// (a larger file reads as its first limit + 1 bytes, for the refusal).
bool read_whole(const std::string& path, std::string& out, std::size_t limit, std::int64_t* size = nullptr) {
    records::RecordFile f;
    const int err = f.open_path(path, records::Access::lock_only);
    if (err == ENOENT) return false;
    if (err != 0) records::fail("open", path, err, false);
    const std::int64_t n = f.byte_size();
    // The file's true length, not the clipped one: with a limit of 1000, a file of 5000 bytes
    // gives 1001 bytes in `out` and 5000 here.
    if (size) *size = n;
    out.assign(static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(limit) + 1)), '\0');
    // An empty file still returns true, with an empty `out`, which keeps it apart from a missing
    // one.
    if (!out.empty()) f.read_bytes(0, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
    return true;
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaced whole: a temporary name that starts with a dot, which no
// carrier sends and no import reads.
void write_whole(const std::string& path, std::string_view bytes) {
    // is_temporary_name has to recognise this pattern. If one changes without the other, sweep no
    // longer clears what a killed run leaves.
    records::Replacement r(path, "." + base_name(path) + ".XXXXXX");
    r.append(bytes.data(), bytes.size());
    r.commit();
}

// A file that is already gone counts as removed, since the carrier may empty a folder while a run
// is at work.
void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) records::fail("remove", path, errno, true);
}

// Opens, appends, flushes and closes for each line, so what was logged before a later failure is
// already on disk. The file is created at need but its folder is not: RunLock makes that, and so
// has to come first.
class Log {
public:
    explicit Log(const Config& c) : path_(c.log_file()) {}
    void line(const std::string& text) {
        const platform::DateTime t = platform::now();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        const std::string l = stamp + text + "\n";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) records::fail("open", path_, errno, true);
        std::size_t done = 0;
        // write may take only part of the line or be interrupted by a signal, so it goes on from
        // `done` until the whole line is out.
        while (done < l.size()) {
            const ssize_t n = ::write(fd, l.data() + done, l.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno, so a full disk is reported in its place.
                const int err = n < 0 ? errno : ENOSPC;
                ::close(fd);
                records::fail("write", path_, err, true);
            }
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }

private:
    std::string path_;
};

bool is_packet_name(const std::string& name) {
    // Five characters are the least, one before the extension: "a.blp" passes, ".blp" does not.
    // Names with a leading dot are temporary files still being written.
    if (name.empty() || name[0] == '.' || name.size() < 5) return false;
    std::string ext = name.substr(name.size() - 4);
    // The extension matches in either case, so "A.BLP" is a packet too. The unsigned char matters
    // because tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return ext == ".blp";
}

// ".NAME.XXXXXX", as write_whole names its temporary files.
bool is_temporary_name(const std::string& n) {
    // Nine is one character of name plus the two dots and six random characters. For
    // ".league.dat.AbC123", 18 long, the second dot is at 11 and `inner` is the ten characters
    // "league.dat".
    if (n.size() < 9 || n[0] != '.' || n[n.size() - 7] != '.') return false;
    const std::string inner = n.substr(1, n.size() - 8);
    // The inner name must be one this program writes, so that a stranger's hidden file in the same
    // folder is left alone.
    return inner == "league.dat" || inner == "standings.blp" || is_packet_name(inner);
}

// Call only with the run lock held, or it would delete the temporary file of a run still at work.
// A folder that cannot be opened and a file that cannot be deleted are passed over, as a leftover
// does no harm and the next run tries again.
void sweep(const std::string& dir) {
    if (dir.empty()) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // Names are gathered first and deleted after, so the folder does not change while readdir
    // walks it.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (is_temporary_name(e->d_name)) stale.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : stale) ::unlink((dir + "/" + n).c_str());
}

// One run at a time for a board: the daily event and a sysop's own run.
class RunLock {
public:
    // The folders come before the lock because the lock file lies in the state folder. Settings
    // that one role leaves empty are skipped by make_folder and sweep, so both roles go through
    // the same list.
    explicit RunLock(const Config& c) {
        make_folder(c.state);
        make_folder(c.refused);
        // The carrier's folders too, so a new link works from its first run.
        make_folder(c.inbound);
        make_folder(c.outbound);
        for (const Link& l : c.links) {
            make_folder(l.inbound);
            make_folder(l.outbound);
        }
        if (const int err = file_.open_path(c.lock_file(), records::Access::create)) records::fail("open", c.lock_file(), err, true);
        // Locked before the sweep: a temporary file found after this point cannot belong to a run
        // in progress.
        file_.lock_exclusive();
        // What a killed run left half written: our own temporary names only.
        sweep(c.state);
        sweep(c.refused);
        // Inbound folders are not swept, as nothing here writes into them.
        sweep(c.outbound);
        for (const Link& l : c.links) sweep(l.outbound);
    }

private:
    records::RecordFile file_;
};

std::vector<std::string> packets_in(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        // A folder that is not there holds no packets. After any other error records::fail must
        // not return, since the loop below uses `d`.
        if (errno == ENOENT) return out;
        records::fail("open", dir, errno, false);
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!is_packet_name(name)) continue;
        struct stat st {};
        // Drops folders that happen to end in ".blp" and files that vanished since readdir named
        // them.
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
    }
    ::closedir(d);
    // readdir gives names in no fixed order; sorting makes each run handle the same files alike.
    std::sort(out.begin(), out.end());
    return out;
}

// Into the refused folder under its own name, or the name and a number
// when that is taken: nothing there is ever replaced.
void move_refused(const Config& c, const std::string& dir, const std::string& name) {
    const std::string from = dir + "/" + name;
    for (int n = 0; n < 100000; ++n) {
        // The number goes after the extension: "x.blp", then "x.blp.1", then "x.blp.2".
        const std::string to = c.refused + "/" + name + (n == 0 ? "" : "." + std::to_string(n));
        // RENAME_NOREPLACE makes the test for a free name and the move one step, so nothing can
        // slip in between.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            // A rename is a change to the folder, so the folder itself is flushed for the move to
            // survive a power cut. Failure here is ignored because the file has already moved.
            const int dfd = ::open(c.refused.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
            return;
        }
        if (errno == EEXIST) continue;
        // EXDEV means the refused folder is on another file system; EINVAL and ENOSYS mean that
        // the file system or the kernel does not know the no-replace flag. These go on to the
        // copy, the rest are real failures.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) records::fail("rename", from + " to " + to, errno, true);
        // Another file system: a copy, then the original goes.
        struct stat st {};
        // The copy would replace a file of that name, so a taken name is passed over here first.
        if (::stat(to.c_str(), &st) == 0) continue;
        std::string bytes;
        read_whole(from, bytes, kMaxPacketBytes * 4);
        write_whole(to, bytes);
        // Removed last: a run killed between copy and removal leaves the packet in both folders,
        // not in neither.
        remove_file(from);
        return;
    }
    records::fail("rename", from, EEXIST, true);
}

// One waiting file and what was found in it. `decoded` holds a usable packet only while `fault` is
// empty; a file that is too large is never decoded at all.
struct Arrival {
    std::string dir, name;
    std::string fault;  // set: refused for this
    Decoded decoded;
};

// Every packet waiting in `dir`, read and checked as far as the packet
// itself goes, the good ones in order of their sequence numbers.
std::vector<Arrival> arrivals(const std::string& dir) {
    std::vector<Arrival> out;
    for (const std::string& name : packets_in(dir)) {
        Arrival a{dir, name, {}, {}};
        std::string bytes;
        std::int64_t size = 0;
        if (!read_whole(dir + "/" + name, bytes, kMaxPacketBytes, &size)) continue;  // taken away meanwhile
        // Tested on the true size, before decoding, since `bytes` holds no more than the limit and
        // one byte of such a file.
        if (size > static_cast<std::int64_t>(kMaxPacketBytes)) {
            a.fault = "far too large (" + std::to_string(size) + " bytes)";
        } else {
            a.decoded = decode(bytes);
            a.fault = a.decoded.fault;
        }
        out.push_back(std::move(a));
    }
    // The refused first, then the good ones oldest first.
    std::stable_sort(out.begin(), out.end(), [](const Arrival& x, const Arrival& y) {
        const auto key = [](const Arrival& a) {
            // The order matters because why_old turns away any number not above the last one
            // taken: with 5 and 9 waiting, 9 first would get 5 refused. Refused files all share
            // the key (false, 0) and keep their name order.
            return std::pair<bool, std::uint32_t>(a.fault.empty(), a.fault.empty() ? a.decoded.packet.sequence : 0);
        };
        return key(x) < key(y);
    });
    return out;
}

// The reason is logged before the move, so it is on record even if the move fails. A run killed
// between the two finds the file again and logs it once more.
void refuse(const Config& c, Log& log, RunResult& r, const Arrival& a, const std::string& why) {
    log.line("refused " + a.name + ": " + why);
    move_refused(c, a.dir, a.name);
    ++r.refused;
}

// The pointer leads into p.boards, so it is good only until a board is added or the list is
// sorted; note_taken_in and write_held do both.
Board* find_board(Packet& p, std::uint16_t member) {
    for (Board& b : p.boards)
        if (b.member == member) return &b;
    return nullptr;
}

// What the kept file holds of the board whose packet was just taken in.
void note_taken_in(Packet& held, std::uint16_t member, const Arrival& a) {
    Board* b = find_board(held, member);
    if (!b) {
        held.boards.push_back(Board{});
        b = &held.boards.back();
        b->member = member;
    }
    const Packet& p = a.decoded.packet;
    b->name = p.board;
    b->day = p.day;
    // The number and checksum are what why_old compares the next arrival with. Leaving either
    // stale would let a replay in or mislabel a second delivery.
    b->sequence = p.sequence;
    b->crc = a.decoded.crc;
}

// What a board starts from when it has no kept file. No sequence number is set here; next_sequence
// brings it up to the clock at the first export.
Packet fresh_held(const Config& c) {
    Packet p;
    p.kind = Kind::held;
    p.league = c.league;
    p.from = c.member;
    p.board = c.board;
    return p;
}

// Sets league, board and member from the settings at each write, so a renamed board is carried
// over. It also sorts held.boards in place, which makes earlier pointers from find_board useless.
void write_held(const Config& c, Packet& held) {
    held.league = c.league;
    held.board = c.board;
    held.from = c.member;
    std::sort(held.boards.begin(), held.boards.end(), [](const Board& a, const Board& b) { return a.member < b.member; });
    write_whole(c.held_file(), encode(held));
}

std::string packet_name(char kind, std::uint16_t member, std::uint32_t seq) {
    char buf[32];
    // Fixed widths make each name 21 characters and let names sort by number: 'm', 7 and 42 give
    // "m00007-0000000042.blp". Five and ten digits are enough for the largest 16-bit and 32-bit
    // values.
    std::snprintf(buf, sizeof buf, "%c%05u-%010u.blp", kind, member, seq);
    return buf;
}

// The new packet first, then the ones it supersedes, so the carrier always
// has one to send.
void send(const std::string& dir, char kind, std::uint16_t member, std::uint32_t seq, const std::string& bytes) {
    make_folder(dir);
    const std::string name = packet_name(kind, member, seq);
    write_whole(dir + "/" + name, bytes);
    // The first seven characters, such as "m00007-", are the kind and the member. Matching them
    // and the length below removes just this sender's other packets and leaves different files in
    // the folder alone.
    const std::string prefix = packet_name(kind, member, 0).substr(0, 7);
    for (const std::string& old : packets_in(dir))
        if (old != name && old.rfind(prefix, 0) == 0 && old.size() == name.size()) remove_file(dir + "/" + old);
}

// Gives the reason to refuse, or an empty string to accept. Call it only for a packet that decoded
// without fault. `link` may be null for a member, but the hub must pass the link the file came
// over.
std::string why_not_from(const Config& c, const Arrival& a, const Link* link) {
    const Packet& p = a.decoded.packet;
    if (p.league.view() != c.league) return "of another league (\"" + p.league.str() + "\")";
    if (c.role == Role::member) {
        if (p.kind != Kind::league) return "not the league's standings";
        if (p.from != c.hub)
            return "from member " + std::to_string(p.from) + ", not from the hub (member " + std::to_string(c.hub) + ")";
        return "";
    }
    if (p.kind != Kind::board) return "not a board's standings";
    // The hub's own board is read from its player file at export, so a packet under the hub's
    // number is never taken in.
    if (p.from == c.member) return "claims to be the hub (member " + std::to_string(p.from) + ")";
    bool known = false;
    // Looks through every link first, so that a stranger and a member on the wrong link get
    // different reasons. If link 3 carries member 7, a packet from 7 passes over link 3 but is
    // refused over link 5.
    for (const Link& l : c.links) known = known || l.carries_member(p.from);
    if (!known) return "from member " + std::to_string(p.from) + ", who is not a member of this league";
    if (!link->carries_member(p.from))
        return "claims to be member " + std::to_string(p.from) + " but came over the link of member " +
               std::to_string(link->member);
    return "";
}

// With 42 taken in, 43 or 50 passes, as gaps are allowed; 42 with the same checksum is a second
// delivery; 41, or 42 with other contents, is old or replayed. A board not yet heard from has no
// entry and passes.
std::string why_old(const Arrival& a, const Board* held) {
    if (!held) return "";
    const std::uint32_t seq = a.decoded.packet.sequence;
    if (seq > held->sequence) return "";
    // Also the outcome when a run is killed after the kept file is written but before the packet
    // is removed: the contents are already in, so the file just goes to the refused folder.
    if (seq == held->sequence && a.decoded.crc == held->crc) return "delivered again (sequence " + std::to_string(seq) + " is taken in)";
    return "old or replayed (sequence " + std::to_string(seq) + "; " + std::to_string(held->sequence) + " is taken in)";
}

// What a hub keeps is read back as a packet, so it stays within a packet's
// limits: the best players of the league when it would not.
void keep_within_limits(Packet& held) {
    // The bytes left after the header and board list, in whole players. If the limit were 1000,
    // the header and boards 130 and a player 50, there would be room for 17.
    const std::size_t room = (kMaxPacketBytes - encoded_size(held.boards.size(), 0)) / kPlayerSize;
    if (held.players.size() <= std::min(kMaxPlayers, room)) return;
    // Sorting by member first gives sort_standings the same starting order whichever board's
    // packet came in last.
    std::stable_sort(held.players.begin(), held.players.end(),
                     [](const Player& a, const Player& b) { return a.member < b.member; });
    sort_standings(held.players);
    // Players cut here are gone from the kept file too, and come back only with their board's next
    // packet.
    held.players.resize(std::min(kMaxPlayers, room));
}

RunResult member_import(const Config& c, Log& log) {
    RunResult r;
    Packet held = read_held(c);
    for (Arrival& a : arrivals(c.inbound)) {
        // A packet's own fault comes first, then its origin, then its age: the later checks read
        // fields that mean nothing in a file that failed to decode.
        std::string why = a.fault.empty() ? why_not_from(c, a, nullptr) : a.fault;
        if (why.empty()) why = why_old(a, find_board(held, c.hub));
        if (!why.empty()) {
            refuse(c, log, r, a, why);
            continue;
        }
        const Packet& p = a.decoded.packet;
        // The standings first: a run killed before the kept file is written
        // finds the packet again and takes it in again, to the same end.
        write_whole(c.standings_file(), encode(p));
        note_taken_in(held, c.hub, a);
        // The day of taking in, not the day the standings were made; the latter goes into the
        // hub's board entry.
        held.day = today();
        write_held(c, held);
        remove_file(a.dir + "/" + a.name);
        log.line("took in " + a.name + ": the league's standings of " + day_text(p.day) + ", " +
                 count(p.boards.size(), "board", "boards") + ", " + count(p.players.size(), "player", "players"));
        ++r.taken;
    }
    return r;
}

RunResult member_export(const Config& c, Log& log) {
    RunResult r;
    Packet held = read_held(c);
    Packet p;
    p.kind = Kind::board;
    p.league = c.league;
    p.from = c.member;
    p.board = c.board;
    p.day = today();
    p.sequence = next_sequence(held.sequence);
    p.players = board_players(c, c.member);
    p.boards.push_back(Board{c.member, bb::PString<30>(c.board), p.day, p.sequence, 0});
    // The number is spent before the packet exists, so no two packets ever
    // carry one number.
    held.sequence = p.sequence;
    write_held(c, held);
    // A run killed just before this leaves a number that no packet carries, which why_old at the
    // hub accepts as a gap.
    send(c.outbound, 'm', c.member, p.sequence, encode(p));
    log.line("wrote " + packet_name('m', c.member, p.sequence) + ": " + count(p.players.size(), "player", "players"));
    ++r.written;
    return r;
}

RunResult hub_import(const Config& c, Log& log) {
    RunResult r;
    // One kept file serves all the links and is updated in memory as well as on disk, so a packet
    // met later in the loop is checked against those taken before it.
    Packet held = read_held(c);
    for (const Link& link : c.links) {
        for (Arrival& a : arrivals(link.inbound)) {
            std::string why = a.fault.empty() ? why_not_from(c, a, &link) : a.fault;
            // Looked up by the packet's sender, not the link's member, because one link can carry
            // several boards, each with its own numbers.
            if (why.empty()) why = why_old(a, find_board(held, a.decoded.packet.from));
            if (!why.empty()) {
                refuse(c, log, r, a, why);
                continue;
            }
            const Packet& p = a.decoded.packet;
            note_taken_in(held, p.from, a);
            // A packet replaces all of its board's players. One who is missing from the new packet
            // leaves the standings.
            std::erase_if(held.players, [&](const Player& pl) { return pl.member == p.from; });
            held.players.insert(held.players.end(), p.players.begin(), p.players.end());
            keep_within_limits(held);
            // Board entry and players go to disk in one file, so the number is never recorded
            // without its players. The standings file is left to hub_export.
            write_held(c, held);
            remove_file(a.dir + "/" + a.name);
            log.line("took in " + a.name + ": " + p.board.str() + " (member " + std::to_string(p.from) + ") of " +
                     day_text(p.day) + ", " + count(p.players.size(), "player", "players"));
            ++r.taken;
        }
    }
    return r;
}

RunResult hub_export(const Config& c, Log& log) {
    RunResult r;
    Packet held = read_held(c);
    const Day now = today();
    const std::uint32_t seq = next_sequence(held.sequence);
    // The hub's own board, straight from its player file.
    std::erase_if(held.players, [&](const Player& pl) { return pl.member == c.member; });
    // The entry goes even when the hub has no player file, so a hub that stops running a board
    // drops out of its own standings.
    std::erase_if(held.boards, [&](const Board& b) { return b.member == c.member; });
    if (!c.players.empty()) {
        held.boards.push_back(Board{c.member, bb::PString<30>(c.board), now, seq, 0});
        const auto own = board_players(c, c.member);
        held.players.insert(held.players.end(), own.begin(), own.end());
        keep_within_limits(held);
    }
    Packet p;
    p.kind = Kind::league;
    p.league = c.league;
    p.from = c.member;
    p.board = c.board;
    p.day = now;
    p.sequence = seq;
    // Members no longer linked drop out of the league's standings.
    auto member_now = [&](std::uint16_t m) {
        // The hub counts as a member only while it has a player file of its own.
        if (m == c.member) return !c.players.empty();
        for (const Link& l : c.links)
            if (l.carries_member(m)) return true;
        return false;
    };
    for (const Board& b : held.boards)
        if (member_now(b.member)) p.boards.push_back(Board{b.member, b.name, b.day, b.sequence, 0});
    std::sort(p.boards.begin(), p.boards.end(), [](const Board& a, const Board& b) { return a.member < b.member; });
    for (const Player& pl : held.players)
        if (member_now(pl.member)) p.players.push_back(pl);
    // Equal scores in board order, each board's players in its own order.
    std::stable_sort(p.players.begin(), p.players.end(), [](const Player& a, const Player& b) { return a.member < b.member; });
    sort_standings(p.players);
    const std::size_t room = (kMaxPacketBytes - encoded_size(p.boards.size(), 0)) / kPlayerSize;
    // The smallest of the four wins, and the list's own size is among them, so this only ever
    // shortens. With 12000 players and `keep` at 10000, the best 10000 stay if the packet limits
    // allow that many.
    p.players.resize(std::min({p.players.size(), c.keep, kMaxPlayers, room}));
    held.sequence = seq;
    held.day = now;
    // Members without a link are filtered from `p` only. Their entries stay in the kept file, so a
    // restored link brings them back without a new packet and still refuses their old ones.
    write_held(c, held);
    const std::string bytes = encode(p);
    write_whole(c.standings_file(), bytes);
    for (const Link& l : c.links) {
        // Every link gets the same bytes under the same number, so one encoding serves all.
        send(l.outbound, 's', c.member, seq, bytes);
        ++r.written;
    }
    log.line("wrote " + packet_name('s', c.member, seq) + " for " + count(c.links.size(), "link", "links") + ": " +
             count(p.boards.size(), "board", "boards") + ", " + count(p.players.size(), "player", "players"));
    return r;
}

RunResult add(RunResult a, const RunResult& b) {
    a.taken += b.taken;
    a.refused += b.refused;
    a.written += b.written;
    return a;
}

}  // namespace

Packet read_held(const Config& c) {
    std::string bytes;
    // A missing file is a normal first run. A damaged one stops the program below, because
    // starting afresh unasked would forget which numbers were taken in and let old packets
    // through.
    if (!read_whole(c.held_file(), bytes, kMaxPacketBytes)) return fresh_held(c);
    Decoded d = decode(bytes);
    if (!d.ok() || d.packet.kind != Kind::held)
        throw ConfigError(c.held_file() + ": " + (d.ok() ? std::string("not a kept league file") : d.fault) +
                          "; move it away and the league starts again for this board");
    // Kept numbers and players belong to one league and one member number; if the settings change
    // either, the run stops before mixing the two.
    if (d.packet.league.view() != c.league || d.packet.from != c.member)
        throw ConfigError(c.held_file() + ": kept for another league or member number (\"" + d.packet.league.str() +
                          "\", member " + std::to_string(d.packet.from) + ")");
    return d.packet;
}

// Unlike read_held it never throws for a missing, unreadable or damaged file but reports nothing
// found, as no later check depends on this file and the next successful import or export writes it
// anew.
Standings read_standings(const Config& c) {
    Standings s;
    std::string bytes;
    try {
        if (!read_whole(c.standings_file(), bytes, kMaxPacketBytes)) return s;
    } catch (const std::exception&) {
        return s;
    }
    Decoded d = decode(bytes);
    if (!d.ok() || d.packet.kind != Kind::league) return s;
    s.found = true;
    s.packet = std::move(d.packet);
    return s;
}

std::vector<Player> board_players(const Config& c, std::uint16_t member) {
    std::vector<Player> out;
    if (c.players.empty()) return out;
    records::RecordFile f;
    const int err = f.open_path(c.players, records::Access::lock_only, records::Removed::keep);
    if (err == ENOENT) return out;  // a board nobody has played on yet
    if (err != 0) records::fail("open", c.players, err, false);
    // The door's shared lock: never a save or a sort half done.
    f.lock_shared();
    const std::int64_t n = f.record_count(bb::PlayerRecord::size);
    // All records are read in one go and the lock is dropped before they are parsed, so the door
    // waits for the read alone.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * bb::PlayerRecord::size);
    if (n > 0) f.read_bytes(0, bytes.size(), bytes.data());
    f.unlock();
    for (std::int64_t i = 0; i < n; ++i) {
        const bb::PlayerRecord rec = bb::PlayerRecord::from_bytes(bytes.data() + i * bb::PlayerRecord::size);
        Player p;
        // Names as the board shows them, without the padding and without
        // what no caller's terminal should be sent.
        std::string name = rec.name.str();
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        for (char& ch : name)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
        // A record without a name yields no player, so the list may be shorter than the record
        // count.
        if (name.empty()) continue;
        p.name = name;
        p.member = member;
        const double v = bb::round_half_away(rec.score.to_double());
        // Clamped while still a double, because converting a value outside the int32 range is
        // undefined. A score of 3000000000 becomes 2147483647, and its negative -2147483647.
        p.score = v > 2147483647.0 ? 2147483647 : (v < -2147483647.0 ? -2147483647 : static_cast<std::int32_t>(v));
        p.level = rec.level;
        if (rec.month >= 1 && rec.month <= 12 && rec.day >= 1 && rec.day <= 31 && rec.year > 0)
            p.last_played = Day{rec.year, static_cast<std::uint8_t>(rec.month), static_cast<std::uint8_t>(rec.day)};
        out.push_back(p);
    }
    sort_standings(out);
    // Cut only after sorting, so it is the lowest standings that go.
    if (out.size() > kMaxBoardPlayers) out.resize(kMaxBoardPlayers);
    return out;
}

RunResult import_packets(const Config& c) {
    // Declared before the log, so the state folder exists when the first line is written, and
    // released after it, since C++ destroys locals in reverse order.
    RunLock lock(c);
    Log log(c);
    return c.role == Role::hub ? hub_import(c, log) : member_import(c, log);
}

RunResult export_packet(const Config& c) {
    RunLock lock(c);
    Log log(c);
    return c.role == Role::hub ? hub_export(c, log) : member_export(c, log);
}

RunResult run(const Config& c) {
    // One lock covers both halves. Calling import_packets and then export_packet would let another
    // run in between them.
    RunLock lock(c);
    Log log(c);
    // Import before export: the export sends what the import took in.
    const RunResult in = c.role == Role::hub ? hub_import(c, log) : member_import(c, log);
    // The import is a statement of its own because C++ does not fix the order in which arguments
    // are evaluated: with both calls inside add, the export could run first.
    return add(in, c.role == Role::hub ? hub_export(c, log) : member_export(c, log));
}

std::string standings_text(const Packet& s) {
    std::map<std::uint16_t, std::string> names;
    // Players carry only a member number, so the board names are gathered first. A number without
    // a board entry prints an empty name.
    for (const Board& b : s.boards) names[b.member] = b.name.str();
    std::string out = "# " + s.league.str() + ": standings of " + day_text(s.day) + " from " + s.board.str() +
                      " (member " + std::to_string(s.from) + "), " + std::to_string(s.players.size()) + " players\n";
    out += "# rank | player | board | member | score | level | last played\n";
    std::size_t rank = 0;
    for (const Player& p : s.players) {
        char buf[64];
        // The rank is the place in the list as given, so equal scores still get different ranks;
        // the packet must already be sorted.
        std::snprintf(buf, sizeof buf, "%zu", ++rank);
        out += std::string(buf) + " | " + p.name.str() + " | " + names[p.member] + " | " + std::to_string(p.member) +
               " | " + std::to_string(p.score) + " | " + std::to_string(p.level) + " | " + day_text(p.last_played) + "\n";
    }
    return out;
}

std::string members_text(const Config& c) {
    Packet source;
    if (c.role == Role::hub) {
        source = read_held(c);
    } else {
        const Standings s = read_standings(c);
        if (!s.found) return "# " + c.league + ": no standings from the hub yet\n";
        source = s.packet;
    }
    std::map<std::uint16_t, std::size_t> players;
    for (const Player& p : source.players) ++players[p.member];
    std::string out = "# " + c.league + ": member | board | last packet | sequence | players\n";
    std::map<std::uint16_t, const Board*> boards;
    // These point into `source`, which has to stay unchanged until the text is built.
    for (const Board& b : source.boards) boards[b.member] = &b;
    std::vector<std::uint16_t> members;
    if (c.role == Role::hub) {
        // The hub lists members from its settings, not from what it has received, so a board that
        // has never sent a packet still shows, with "-" and "never".
        if (!c.players.empty()) members.push_back(c.member);
        for (const Link& l : c.links) {
            members.push_back(l.member);
            members.insert(members.end(), l.carries.begin(), l.carries.end());
        }
        std::sort(members.begin(), members.end());
    } else {
        // A member has no list of links and shows the boards named in the standings; the map
        // already yields them in rising order.
        for (const auto& [m, b] : boards) members.push_back(m);
    }
    for (std::uint16_t m : members) {
        const Board* b = boards.count(m) ? boards[m] : nullptr;
        out += std::to_string(m) + " | " + (b ? b->name.str() : std::string("-")) + " | " +
               (b ? day_text(b->day) : std::string("never")) + " | " + (b ? std::to_string(b->sequence) : "-") + " | " +
               std::to_string(players[m]) + "\n";
    }
    return out;
}

}  // namespace league
