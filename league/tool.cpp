/*
 * Carries out one brainleague command line. run_brainleague sorts the arguments into options and
 * words and settles the command before touching a file. Then it either prints one packet for show,
 * or reads the settings and checks, imports, exports or runs. Output goes to the two streams
 * passed in, and an exception from the work ends as one line on err with status 1; failure_text
 * words the failed file operations.
 */
#include "league/tool.h"

#include <cstring>

#include "league/config.h"
#include "league/league.h"
#include "platform/runtime_error.h"
#include "records/record_file.h"

namespace league {

namespace {

constexpr const char* kUsage =
    "usage: brainleague [-c CONFIG] [-v] run|import|export|check\n"
    "       brainleague show PACKET\n"
    "CONFIG is the board's league settings (default: league.cfg here).\n"
    "run is what the daily event does: import, then export.\n";

std::string summary(const RunResult& r) {
    return "took in " + std::to_string(r.taken) + ", refused " + std::to_string(r.refused) + ", wrote " +
           std::to_string(r.written);
}

}  // namespace

std::string failure_text(const platform::RuntimeError& e) {
    const records::Failure& f = records::failure_of(e);
    // An err of 0 means no system call failed but the file ended too early; strerror(0) would
    // describe a success.
    const std::string reason = f.err == 0 ? "unexpected end of file" : std::strerror(f.err);
    return f.file + ": cannot " + f.operation + ": " + reason;
}

int run_brainleague(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string config = "league.cfg";
    bool verbose = false;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As the last argument, -c has no value to take, so it falls through to the unknown-option
        // branch and gives status 2.
        if ((a == "-c" || a == "--config") && i + 1 < args.size()) {
            config = args[++i];
        } else if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (a == "-h" || a == "--help" || a == "help") {
            // Help ends the parsing where it stands: it wins over whatever follows it, but not
            // over an unknown option before it.
            out << kUsage;
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            err << "brainleague: unknown option " << a << '\n' << kUsage;
            return 2;
        } else {
            // A lone "-" also lands here, being too short for the option test.
            rest.push_back(a);
        }
    }
    // Settled before the settings are read, so a misspelt command gets the usage text and touches
    // no file.
    const bool known = rest.size() == 1 && (rest[0] == "run" || rest[0] == "import" || rest[0] == "export" ||
                                            rest[0] == "check");
    const bool show = rest.size() == 2 && rest[0] == "show";
    if (!known && !show) {
        err << kUsage;
        return 2;
    }
    try {
        if (show) {
            std::string bytes;
            records::RecordFile f;
            if (const int e = f.open_path(rest[1], records::Access::lock_only))
                throw ConfigError(rest[1] + ": cannot open: " + std::strerror(e));
            const std::int64_t n = f.byte_size();
            // The size is tested before the buffer is made, so a huge file is refused without
            // being read into memory.
            if (n > static_cast<std::int64_t>(kMaxPacketBytes)) throw ConfigError(rest[1] + ": far too large");
            bytes.resize(static_cast<std::size_t>(n));
            // An empty file skips the read and is left to decode, which calls it cut short at 0
            // bytes.
            if (n > 0) f.read_bytes(0, bytes.size(), reinterpret_cast<std::uint8_t*>(bytes.data()));
            const Decoded d = decode(bytes);
            if (!d.ok()) throw ConfigError(rest[1] + ": " + d.fault);
            const Packet& p = d.packet;
            // decode has accepted the packet, so its version is kVersion and its kind is one of
            // three, which leaves held for the last branch. Hex is switched off right after the
            // checksum, since the stream would keep it for the numbers that follow.
            out << rest[1] << ": " << (p.kind == Kind::board ? "a board's standings" : p.kind == Kind::league ? "the league's standings" : "a board's kept league file")
                << ", version " << kVersion << ", crc " << std::hex << d.crc << std::dec << '\n'
                << "league " << p.league.view() << ", member " << p.from << " (" << p.board.view() << "), sequence "
                << p.sequence << ", " << p.boards.size() << " boards, " << p.players.size() << " players\n";
            out << standings_text(p);
            return 0;
        }
        const Config c = read_config(config);
        const std::string& cmd = rest[0];
        // check stops after showing how the settings were understood; no packet is imported or
        // exported.
        if (cmd == "check") {
            out << c.path << ": " << (c.role == Role::hub ? "the hub" : "member") << ' ' << c.member << " (" << c.board
                << ") of " << c.league << '\n';
            if (c.role == Role::member)
                out << "hub " << c.hub << "; inbound " << c.inbound << "; outbound " << c.outbound << '\n';
            for (const Link& l : c.links) {
                out << "link " << l.member << ": inbound " << l.inbound << "; outbound " << l.outbound;
                for (auto m : l.carries) out << "; carries " << m;
                out << '\n';
            }
            out << "state " << c.state << "; refused " << c.refused << "; players "
                << (c.players.empty() ? std::string("none") : c.players) << '\n';
            return 0;
        }
        // With check dealt with, only run, import and export can get here, so the last branch
        // needs no test.
        const RunResult r = cmd == "run" ? run(c) : cmd == "import" ? import_packets(c) : export_packet(c);
        if (verbose) out << "brainleague: " << summary(r) << '\n';
        // Printed with or without -v, since the status of 0 does not show that packets were
        // refused.
        if (r.refused > 0)
            err << "brainleague: refused " << r.refused << (r.refused == 1 ? " packet" : " packets") << "; see "
                << c.log_file() << '\n';
        return 0;
    } catch (const ConfigError& e) {
        err << "brainleague: " << e.what() << '\n';
        return 1;
    } catch (const platform::RuntimeError& e) {
        // The file, the operation and the errno come with the exception as a Failure, so
        // failure_text builds the words and what() is not used.
        err << "brainleague: " << failure_text(e) << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "brainleague: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace league
