/*
 * Tests the league from single packets up to whole exchanges between a hub and its members. The
 * packet and configuration tests work on text in memory. The run tests first make a ScratchDir,
 * write configurations and player files under names such as hub and m2, call run, import_packets
 * or export_packet, and compare the files left behind. A board remembers the sequence numbers it
 * has taken, so the order of imports within a test decides what counts as new or repeated. Between
 * boards the tests play the carrier and move packets from one folder to another themselves.
 */
#include "league/league.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "league/config.h"
#include "league/packet.h"
#include "league/tool.h"
#include "shared/records.h"
#include "tests/common/scratch_dir.h"

namespace fs = std::filesystem;
using namespace league;

namespace {

// A file that cannot be opened reads as empty text.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Makes the folders on the way, so a packet can be put into an inbox that no run has created yet.
void spill(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_players(const std::string& path, const std::vector<std::pair<std::string, double>>& players) {
    std::string bytes;
    for (const auto& [name, score] : players) {
        bb::PlayerRecord r;
        std::string padded = name;
        // Names are filled with spaces to 25 characters, and a longer one would be cut. The export
        // test relies on this padding when it checks that it is gone from the packet.
        padded.resize(25, ' ');
        r.name = padded;
        r.score = bb::Real6::from_double(score);
        r.year = 2031;
        r.month = 7;
        r.day = 1;
        r.level = 1;
        const auto b = r.to_bytes();
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    spill(path, bytes);
}

// A link names a member, its inbound and its outbound folder, and then further members reached
// through it: link 3 also carries member 7. No player file is set, so the BRNBPLYR.DAT next to the
// configuration is the one used.
Config hub_config() {
    spill("hub/league.cfg",
          "# the hub\nleague = Test League\nboard = Hub BBS\nmember = 1\nrole = hub\nstate = state\n"
          "link = 2 from2 to2\nlink = 3 from3 to3 7\n");
    return read_config("hub/league.cfg");
}

Config member_config(int m) {
    const std::string dir = "m" + std::to_string(m);
    spill(dir + "/league.cfg", "league = Test League\nboard = Member " + std::to_string(m) +
                                   "\nmember = " + std::to_string(m) +
                                   "\nrole = member\nhub = 1\ninbound = in\noutbound = out\nstate = state\n");
    return read_config(dir + "/league.cfg");
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory order is not defined, so the names are sorted to make comparisons repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// A packet that decodes without a fault: one board and one player, both numbered `from`. The
// numbers must agree, because decode refuses a player whose board is not in the packet. Tests
// start from this and change one thing, so that a refusal has a single cause.
Packet board_packet(std::uint16_t from, std::uint32_t seq, const std::string& league = "Test League") {
    Packet p;
    p.kind = Kind::board;
    p.league = league;
    p.from = from;
    p.board = "Board " + std::to_string(from);
    p.day = Day{2031, 7, 1};
    p.sequence = seq;
    p.boards.push_back(Board{from, p.board, p.day, seq, 0});
    Player pl;
    pl.name = "PLAYER OF " + std::to_string(from);
    pl.member = from;
    pl.score = 100 * from;
    pl.level = 1;
    pl.last_played = p.day;
    p.players.push_back(pl);
    return p;
}

}  // namespace

TEST(LeaguePacket, RoundTripsEveryField) {
    Packet p = board_packet(2, 77);
    // A negative score shows that the sign survives the trip.
    p.players[0].score = -5;
    const std::string bytes = encode(p);
    ASSERT_EQ(bytes.size(), encoded_size(1, 1));
    // The header takes 96 bytes, each board 48, each player 40 and the checksum 4, which makes 188
    // here. The offsets in the damage test below rest on these sizes.
    ASSERT_EQ(bytes.size(), 96u + 48u + 40u + 4u);
    const Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok()) << d.fault;
    EXPECT_EQ(d.packet.league.view(), "Test League");
    EXPECT_EQ(d.packet.from, 2);
    EXPECT_EQ(d.packet.sequence, 77u);
    EXPECT_EQ(d.packet.day, (Day{2031, 7, 1}));
    ASSERT_EQ(d.packet.players.size(), 1u);
    EXPECT_EQ(d.packet.players[0].name.view(), "PLAYER OF 2");
    EXPECT_EQ(d.packet.players[0].score, -5);
    // This is the usual check value for CRC-32 over the nine digits.
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
}

TEST(LeaguePacket, DamageOfEveryKindIsNamed) {
    const std::string good = encode(board_packet(2, 5));
    auto with = [&](std::size_t at, std::uint8_t v) {
        std::string b = good;
        b[at] = static_cast<char>(v);
        return b;
    };
    // Re-sealed after a change, so the check past the checksum is reached.
    auto sealed = [](std::string b) {
        // The checksum covers everything before its own four bytes, which are stored lowest byte
        // first.
        const std::uint32_t c = crc32(reinterpret_cast<const std::uint8_t*>(b.data()), b.size() - 4);
        for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<char>(c >> (8 * i));
        return b;
    };
    // Changes that are not sealed again must stop at the checksum; the sealed ones pass it and
    // reach the check they are meant for. Board records begin at 96 and player records at 96 + 48
    // = 144, so offset 100 lies in the board and 170 holds the player's member number, which is
    // set to 9 while the only board is 2.
    const struct {
        const char* what;
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"empty", "", "cut short"},
        {"header cut", good.substr(0, 50), "cut short"},
        {"players cut", good.substr(0, good.size() - 10), "cut short"},
        {"not a packet", std::string("PK\x03\x04") + good.substr(4), "not a league packet"},
        {"a byte flipped", with(150, good[150] ^ 0x20), "checksum"},
        {"checksum flipped", with(good.size() - 1, good.back() ^ 1), "checksum"},
        {"newer version", sealed(with(4, 2)), "version 2"},
        {"bytes after it", good + "xx", "length does not match"},
        {"counts far too large", sealed(with(88, 0x7F)), "far too large"},
        {"unknown kind", sealed(with(6, 9)), "unknown kind"},
        {"escape in a name", sealed(with(97 + 2 + 1, 0x1B)), "control characters"},
        {"name past its capacity", sealed(with(8, 31)), "too long"},
        {"member number 0", sealed(with(40, 0)), "member number"},
        {"a player of another board", sealed(with(96 + 48 + 26, 9)), "member number"},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.bytes);
        EXPECT_NE(d.fault.find(c.fault), std::string::npos) << c.what << ": " << d.fault;
    }
    // These bytes are no packet at all, yet the fault is the size, so the length is tested before
    // the content is looked at.
    EXPECT_NE(decode(std::string(kMaxPacketBytes + 1, 'B')).fault.find("far too large"), std::string::npos);
}

TEST(LeagueConfig, RefusesWhatCannotBeUsed) {
    // The role is left out so that each case can add its own. Settings given here and again in a
    // case count as given twice.
    const std::string base = "league = L\nboard = B\nmember = 2\nstate = s\n";
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"board = B\nmember = 2\nstate = s\nrole = hub\nlink = 3 a b\n", "league is not set"},
        {base + "role = member\ninbound = i\noutbound = o\n", "needs hub"},
        {base + "role = member\nhub = 2\ninbound = i\noutbound = o\n", "own member number"},
        {base + "role = member\nhub = 1\ninbound = i\n", "needs inbound and outbound"},
        {base + "role = hub\n", "needs a link"},
        {base + "role = hub\nlink = 3 a b\nlink = 3 c d\n", "given twice"},
        {base + "role = hub\nlink = 3 a b 2\n", "given twice"},
        {base + "role = boss\n", "role must be"},
        {base + "member = 3\n", "given twice"},
        {base + "colour = red\n", "unknown setting"},
        {base + "role = hub\nlink = 70000 a b\n", "1 to 65535"},
        {"league = " + std::string(31, 'x') + "\n", "1 to 30"},
        {base + "just words\n", "key = value"},
    };
    for (const auto& c : cases) {
        try {
            parse_config(c.text, "/x/league.cfg");
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Relative folders start from the folder of the configuration file, absolute ones stay as they
    // are, and the refused folder lies under the state folder. "none" turns the player file off
    // and is kept as an empty text.
    const Config ok = parse_config(base + "role = hub\nlink = 3 in3 /abs/out3 4 5\nplayers = none\n", "/x/league.cfg");
    EXPECT_EQ(ok.links[0].inbound, "/x/in3");
    EXPECT_EQ(ok.links[0].outbound, "/abs/out3");
    EXPECT_TRUE(ok.links[0].carries_member(5));
    EXPECT_EQ(ok.players, "");
    EXPECT_EQ(ok.refused, "/x/s/refused");
}

// Three boards with the files moved by hand: what every carrier does.
TEST(LeagueRun, HubAndMembersEndWithTheSameStandings) {
    bbtest::ScratchDir dir("bbleague");
    const Config hub = hub_config(), m2 = member_config(2), m3 = member_config(3);
    write_players("hub/BRNBPLYR.DAT", {{"HUB ACE", 40}, {"HUB TWO", 10}});
    write_players("m2/BRNBPLYR.DAT", {{"TWO ACE", 90}});
    write_players("m3/BRNBPLYR.DAT", {{"THREE ACE", 60}, {"THREE TIE", 40}});
    // The members run first so that their packets are ready for the hub. Its single run then takes
    // both and writes one packet for each link.
    run(m2);
    run(m3);
    for (const auto& [m, d] : {std::pair{2, "hub/from2"}, {3, "hub/from3"}})
        for (fs::create_directories(d); const auto& f : files_in("m" + std::to_string(m) + "/out")) fs::rename("m" + std::to_string(m) + "/out/" + f, std::string(d) + "/" + f);
    const RunResult h = run(hub);
    EXPECT_EQ(h.taken, 2);
    EXPECT_EQ(h.written, 2);
    for (int m : {2, 3})
        for (const auto& f : files_in("hub/to" + std::to_string(m))) {
            fs::create_directories("m" + std::to_string(m) + "/in");
            fs::rename("hub/to" + std::to_string(m) + "/" + f, "m" + std::to_string(m) + "/in/" + f);
        }
    EXPECT_EQ(import_packets(m2).taken, 1);
    EXPECT_EQ(import_packets(m3).taken, 1);
    // The comparison is byte for byte: the members must hold exactly the file the hub made, not
    // merely the same ranking.
    const std::string at_hub = slurp("hub/state/standings.blp");
    EXPECT_EQ(slurp("m2/state/standings.blp"), at_hub);
    EXPECT_EQ(slurp("m3/state/standings.blp"), at_hub);
    const Standings s = read_standings(m2);
    ASSERT_TRUE(s.found);
    std::vector<std::string> order;
    for (const Player& p : s.packet.players) order.push_back(p.name.str() + "@" + std::to_string(p.member));
    // Equal scores in board order.
    EXPECT_EQ(order, (std::vector<std::string>{"TWO ACE@2", "THREE ACE@3", "HUB ACE@1", "THREE TIE@3", "HUB TWO@1"}));
    EXPECT_NE(members_text(hub).find("2 | Member 2 | 2"), std::string::npos) << members_text(hub);
    EXPECT_NE(standings_text(s.packet).find("1 | TWO ACE | Member 2 | 2 | 90 |"), std::string::npos);
}

// Every refusal: the packet goes to the refused folder with a line in the
// log, and nothing the board keeps changes by a byte.
TEST(LeagueRun, RefusalsLeaveEverythingHeldAsItWas) {
    bbtest::ScratchDir dir("bbleague");
    const Config hub = hub_config();
    write_players("hub/BRNBPLYR.DAT", {{"HUB ACE", 40}});
    // Taking number 100 from member 2 sets the mark for the cases below: 100 again counts as a
    // repeat and 50 as old.
    spill("hub/from2/first.blp", encode(board_packet(2, 100)));
    run(hub);
    // Number 200 is used only in damaged forms and is never taken.
    const std::string good = encode(board_packet(2, 200));
    Packet as_league = board_packet(2, 300);
    as_league.kind = Kind::league;
    // Apart from the two cases about age, the readable packets carry number 300, which is newer
    // than 100, so they can only be refused for the reason named. Member 2 does not belong to the
    // link read from from3, which carries 3 and 7.
    const struct {
        const char* folder;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"from2", good.substr(0, good.size() - 7), "cut short"},
        {"from2", [&] { std::string b = good; b[120] ^= 1; return b; }(), "damaged (checksum)"},
        {"from2", encode(board_packet(2, 300, "Other League")), "another league"},
        {"from2", encode(board_packet(9, 300)), "not a member"},
        {"from2", encode(board_packet(3, 300)), "claims to be member 3 but came over the link of member 2"},
        {"from3", encode(board_packet(2, 300)), "claims to be member 2"},
        {"from2", encode(board_packet(1, 300)), "claims to be the hub"},
        {"from2", encode(board_packet(2, 100)), "delivered again"},
        {"from2", encode(board_packet(2, 50)), "old or replayed"},
        {"from2", encode(as_league), "not a board's standings"},
        {"from2", std::string(kMaxPacketBytes + 10, 'B'), "far too large"},
    };
    // Copies taken after the good import. Each refusal is compared with them, so a change made by
    // one case would also show in the later ones.
    const std::string held = slurp("hub/state/league.dat"), standings = slurp("hub/state/standings.blp");
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "bad" + std::to_string(++n) + ".blp";
        spill(std::string("hub/") + c.folder + "/" + name, c.bytes);
        // Only the import is called. A full run would also export and could change the state for
        // reasons of its own.
        const RunResult r = import_packets(hub);
        EXPECT_EQ(r.refused, 1) << c.says;
        EXPECT_EQ(r.taken, 0) << c.says;
        const std::string log = slurp("hub/state/league.log");
        // The search starts before the final line end, so it finds the one that closes the line
        // before. With a single line in the log nothing is found, and npos + 1 wraps to 0, the
        // start of the text.
        const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
        EXPECT_NE(last.find("refused " + name + ": "), std::string::npos) << last;
        EXPECT_NE(last.find(c.says), std::string::npos) << last;
        EXPECT_TRUE(fs::exists("hub/state/refused/" + name)) << c.says;
        EXPECT_EQ(slurp("hub/state/refused/" + name), c.bytes) << c.says;
        EXPECT_TRUE(files_in(std::string("hub/") + c.folder).empty()) << c.says;
        EXPECT_EQ(slurp("hub/state/league.dat"), held) << c.says;
        EXPECT_EQ(slurp("hub/state/standings.blp"), standings) << c.says;
    }
    // A refused name that comes again is kept beside the first.
    spill("hub/from2/bad1.blp", "junk");
    import_packets(hub);
    EXPECT_TRUE(fs::exists("hub/state/refused/bad1.blp.1"));
    // Files the league does not read are left alone.
    spill("hub/from2/netmail.pkt", "mail");
    spill("hub/from2/.partial.blp", "half");
    // One file has another ending and the other starts with a dot, so neither is treated as a
    // packet.
    EXPECT_EQ(import_packets(hub).refused, 0);
    EXPECT_TRUE(fs::exists("hub/from2/netmail.pkt"));
}

TEST(LeagueRun, AMemberTakesOnlyItsHubsStandings) {
    bbtest::ScratchDir dir("bbleague");
    const Config m2 = member_config(2);
    Packet p = board_packet(1, 500);
    p.kind = Kind::league;
    spill("m2/in/a.blp", encode(p));
    EXPECT_EQ(import_packets(m2).taken, 1);
    const std::string standings = slurp("m2/state/standings.blp");
    // All three member numbers change together, so the packet stays consistent and decodes. With
    // the newer number 600, only its sender can be the reason for the refusal.
    Packet other = p;
    other.from = 3;
    other.boards[0].member = 3;
    other.players[0].member = 3;
    other.sequence = 600;
    spill("m2/in/b.blp", encode(other));
    // This one comes from the hub with a newer number; only its kind is wrong.
    spill("m2/in/c.blp", encode(board_packet(1, 700)));
    spill("m2/in/d.blp", encode(p));
    const RunResult r = import_packets(m2);
    EXPECT_EQ(r.refused, 3);
    const std::string log = slurp("m2/state/league.log");
    EXPECT_NE(log.find("refused b.blp: from member 3, not from the hub (member 1)"), std::string::npos) << log;
    EXPECT_NE(log.find("refused c.blp: not the league's standings"), std::string::npos) << log;
    EXPECT_NE(log.find("refused d.blp: delivered again"), std::string::npos) << log;
    EXPECT_EQ(slurp("m2/state/standings.blp"), standings);
}

TEST(LeagueRun, ExportsReplaceTheirUnsentPacketAndNumbersRise) {
    bbtest::ScratchDir dir("bbleague");
    const Config m2 = member_config(2);
    write_players("m2/BRNBPLYR.DAT", {{"A", 10}, {"B", 30}});
    export_packet(m2);
    const auto first = files_in("m2/out");
    export_packet(m2);
    const auto second = files_in("m2/out");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The names sort in the order of the exports, so the later packet comes after the one it
    // replaced.
    EXPECT_LT(first[0], second[0]);
    const Decoded d = decode(slurp("m2/out/" + second[0]));
    ASSERT_TRUE(d.ok()) << d.fault;
    ASSERT_EQ(d.packet.players.size(), 2u);
    EXPECT_EQ(d.packet.players[0].name.view(), "B");  // best first, padding gone
    // The number last used is kept in the state, which is how the next export knows where to go
    // on.
    EXPECT_EQ(read_held(m2).sequence, d.packet.sequence);
}

TEST(LeagueRun, ADamagedKeptFileStopsTheRunAndIsLeftAlone) {
    bbtest::ScratchDir dir("bbleague");
    const Config m2 = member_config(2);
    spill("m2/state/league.dat", "garbage that is no kept file");
    std::ostringstream out, err;
    // The damaged file ends the run with status 1 before anything is exported, and the message
    // tells the operator to move it away. The program itself must neither repair nor overwrite it.
    EXPECT_EQ(run_brainleague({"-c", "m2/league.cfg", "run"}, out, err), 1);
    EXPECT_NE(err.str().find("move it away"), std::string::npos) << err.str();
    EXPECT_EQ(slurp("m2/state/league.dat"), "garbage that is no kept file");
    EXPECT_TRUE(files_in("m2/out").empty());
}
