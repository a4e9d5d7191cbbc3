# Brainbrawl: build, play, maintain, test.
BUILD ?= build
ASAN  ?= build-asan
JOBS  ?= $(shell nproc)
GEN   := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
# The developers' builds: with the tests, and warnings stop the build.
DEV   := -DBB_TESTS=ON -DBB_WERROR=ON
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ  ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all build asan deps test release install deb play maint serve bench fuzz stress clean league-demo

all: build

deps:
	@bash scripts/install-deps

# A changed Makefile configures again, so a tree made before an option
# was added gets it.
$(BUILD)/.configured: Makefile
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV)
	@touch $@

$(ASAN)/.configured: Makefile
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DBB_SANITIZE=ON $(DEV)
	@touch $@

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)

asan: $(ASAN)/.configured
	cmake --build $(ASAN) -j $(JOBS)

# The test command: installs what the tests need, then runs every test in a
# plain build and again under AddressSanitizer and UBSan.
test: deps
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)
	$(MAKE) asan
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(ASAN) --output-on-failure --no-tests=error -j $(JOBS)

# A sysop's build for install and deb: a plain configure (no tests, and
# warnings do not stop it) in a tree of its own; a tree already configured
# there is used as it is.
RELEASE ?= build-release
release:
	@[ -f $(RELEASE)/CMakeCache.txt ] || cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

# The programs, the demo question files, the manual pages and the guides
# under PREFIX (staged under DESTDIR when set), from the build in RELEASE.
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"

# A Debian package of the same files, in RELEASE.
deb: release
	cd $(RELEASE) && cpack -G DEB

# A local game at this terminal on the bundled demo BBS.
play: build
	@bash scripts/play $(BUILD)

# The maintenance program at this terminal on the demo data.
maint: build
	@bash scripts/maint $(BUILD)

# The demo board for telnet callers on 127.0.0.1:PORT, one node per call:
# telnet localhost $(PORT)
PORT ?= 2323
serve: build
	@PORT=$(PORT) bash scripts/serve $(BUILD)

# Three boards of a league on this machine (a hub and two members, each
# with its own door and binkd on a loopback port): callers play, the daily
# events run, binkd carries the packets, every door shows the league.
league-demo: build
	@bash scripts/league-demo $(BUILD)

bench: build
	@bash scripts/bench $(BUILD)

# Each fuzz target for FUZZ_SECONDS under libFuzzer (needs clang); new
# inputs stay in tests/fuzz/corpus/, crashes go to $(FUZZ)/artifacts/.
fuzz:
	@bash scripts/fuzz $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(RELEASE)

# Longer runs of the many-node, crash and full-disk tests on the plain build.
STRESS_NODES ?= 16
STRESS_GAMES ?= 60
STRESS_KILLS ?= 1000
STRESS_HOSTILE ?= 120
STRESS_FLOOD_MIB ?= 100
stress: deps
	$(MAKE) build
	@for t in stress crash full_disk league_crash hostile_input telnet_caller_input; do \
	  BB_BIN=$(abspath $(BUILD))/bin BB_BUILD=$(abspath $(BUILD)) BB_SOURCE=$(CURDIR) \
	  BB_STRESS_NODES=$(STRESS_NODES) BB_STRESS_GAMES=$(STRESS_GAMES) BB_CRASH_KILLS=$(STRESS_KILLS) BB_HOSTILE_CALLERS=$(STRESS_HOSTILE) \
	  BB_FLOOD_MIB=$(STRESS_FLOOD_MIB) \
	  python3 tests/e2e/test_$$t.py -v || exit 1; \
	done
